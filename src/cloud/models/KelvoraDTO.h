// A Kelvora as the service issues it: its id and the signed token, kept exactly as received.
// Also the stored form of a project's Kelvora in the keychain, so its keys must not change.
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven {

struct KelvoraDTO {
    std::string id;       // "kv_id"
    std::string kelvora;  // compact JSON Web Token

    bool operator==(const KelvoraDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::KelvoraDTO> {
    static Result<quiven::KelvoraDTO> decode(const Node& n);
    static Value encode(const quiven::KelvoraDTO& kelvora);
};
