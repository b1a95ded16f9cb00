// The portable model's radio tracker and its battery as the device reports them on page 0xEB:
// whether the tracker is paired, whether the battery charges, and its charge in percent. Read
// from a scenario's or the saved state's "ble" and written back there; the `ble` control command
// and the tracker's own commands change it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace sim {

struct DeviceTracker {
    bool pair = true;
    bool charging = true;
    int64_t charge = 80;  // 0-100

    // Missing members keep their defaults; a member of the wrong type, or a charge outside
    // 0-100, is an error naming it.
    static std::expected<DeviceTracker, std::string> fromJson(const nlohmann::json& j);
    nlohmann::json toJson() const;
    // Sets the members the request names ("pair", "charging", "charge"), all or none: on an
    // error nothing changes.
    std::expected<void, std::string> apply(const nlohmann::json& request);
};

}  // namespace sim
