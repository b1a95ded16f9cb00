// One device listed beneath a device on a Thunderbolt bus (chained behind it, or a host bus that
// is cabled back into it). Its own "_items" are not read.
#pragma once

#include <optional>
#include <string>

#include "json/Json.h"

namespace quiven {

struct UpstreamItem {
    std::string name;                          // "_name"
    std::string deviceNameKey;                 // "device_name_key"
    std::optional<std::string> domainUUIDKey;  // "domain_uuid_key": a host bus's domain
    std::string vendorNameKey;                 // "vendor_name_key"

    bool operator==(const UpstreamItem&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::UpstreamItem> {
    static Result<quiven::UpstreamItem> decode(const Node& n);
};
