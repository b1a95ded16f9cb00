// The state of one Thunderbolt receptacle (port) as the system profiler reports it.
#pragma once

#include <string>

#include "json/Json.h"

namespace quiven {

struct ReceptacleTag {
    std::string currentSpeedKey;      // "current_speed_key", e.g. "Up to 40 Gb/s"
    std::string receptacleStatusKey;  // "receptacle_status_key", e.g. "receptacle_no_devices"

    // The link runs at full speed: the speed text holds "40 Gb/s" (same case).
    bool isFullSpeed() const;
    // Nothing is plugged in: the status text holds "no_devices" (same case).
    bool isEmpty() const;

    bool operator==(const ReceptacleTag&) const = default;
};

}  // namespace quiven

// Both keys required: a receptacle object without either fails the whole document.
template <>
struct quiven::json::Coder<quiven::ReceptacleTag> {
    static Result<quiven::ReceptacleTag> decode(const Node& n);
};
