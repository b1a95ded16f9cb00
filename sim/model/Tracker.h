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
    // A drain the radio option command started: the charge falls evenly from drainFrom to 0
    // while the job clock runs drainMs; drainLeftMs is what is left of it (0: no drain).
    int64_t drainMs = 0;
    int64_t drainLeftMs = 0;
    int64_t drainFrom = 0;

    // Starts a drain over the given seconds: charging off, the charge falling from now on; a
    // drain over 0 seconds empties the battery at once.
    void startDrain(uint64_t seconds);
    // Moves a running drain on by the job clock's step; true when the charge changed.
    bool advance(uint64_t ms);

    // Missing members keep their defaults; a member of the wrong type, or a charge outside
    // 0-100, is an error naming it.
    static std::expected<DeviceTracker, std::string> fromJson(const nlohmann::json& j);
    nlohmann::json toJson() const;
    // Sets the members the request names ("pair", "charging", "charge"), all or none: on an
    // error nothing changes.
    std::expected<void, std::string> apply(const nlohmann::json& request);
};

}  // namespace sim
