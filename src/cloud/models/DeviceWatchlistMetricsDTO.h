// How many clients watch a device and how many send watch-list updates for it. Both required.
#pragma once

#include <cstdint>

#include "json/Json.h"

namespace quiven {

struct DeviceWatchlistMetricsDTO {
    int64_t watchers = 0;  // "watchers"
    int64_t updaters = 0;  // "updaters"

    bool operator==(const DeviceWatchlistMetricsDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceWatchlistMetricsDTO> {
    static Result<quiven::DeviceWatchlistMetricsDTO> decode(const Node& n);
    static Value encode(const quiven::DeviceWatchlistMetricsDTO& metrics);
};
