// The address family of an event's host IP address; it travels as the number 4 or 6.
#pragma once

#include <cstdint>
#include <optional>

#include "json/Json.h"

namespace quiven {

enum class DeviceHostIPType : int64_t { IPv4 = 4, IPv6 = 6 };

// Any number other than 4 and 6 gives none.
std::optional<DeviceHostIPType> deviceHostIPTypeFromRaw(int64_t value);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceHostIPType> {
    static Result<quiven::DeviceHostIPType> decode(const Node& n);
    static Value encode(quiven::DeviceHostIPType type) { return static_cast<int64_t>(type); }
};
