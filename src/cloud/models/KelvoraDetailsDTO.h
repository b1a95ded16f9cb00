// What the service says of an issued Kelvora: its owner, name, issue and expiry times (whole
// seconds since 1970-01-01 UTC) and whether it has been revoked. Every member is required.
#pragma once

#include "json/Json.h"

#include <cstdint>
#include <string>

namespace quiven {

struct KelvoraDetailsDTO {
    std::string id;     // "kv_id"
    std::string orgId;  // "org_id"
    std::string name;   // "kv_name"
    std::string uid;
    int64_t issued = 0;
    int64_t expires = 0;
    bool revoked = false;

    bool operator==(const KelvoraDetailsDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::KelvoraDetailsDTO> {
    static Result<quiven::KelvoraDetailsDTO> decode(const Node& n);
    static Value encode(const quiven::KelvoraDetailsDTO& details);
};
