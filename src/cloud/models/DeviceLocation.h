// Where a device was last located. Latitude and longitude are texts on the wire, not numbers.
#pragma once

#include "json/Json.h"

#include <cstdint>
#include <string>

namespace quiven {

struct DeviceLocation {
    std::string lat;
    std::string long_;  // "long"; the underscore because long is a keyword
    int64_t lastUpdatedTs = 0;  // "last_updated_ts"

    bool operator==(const DeviceLocation&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceLocation> {
    static Result<quiven::DeviceLocation> decode(const Node& n);
    static Value encode(const quiven::DeviceLocation& location);
};
