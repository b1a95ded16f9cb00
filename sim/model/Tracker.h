// The portable model's radio tracker and its battery as the device reports them on page "ble":
// whether the tracker is paired, whether the battery charges, and its charge in percent. Read
// from a scenario's or the saved state's "ble" and written back there; the `ble` control command
// and the tracker's own commands change it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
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

    // While the tracker is discoverable (feature DRIVER_FID_BATTERY written 1 on an unpaired
    // tracker): the job clock's time (ms) it stops at. A phone can pair only meanwhile; pairing, a
    // write of 0 or the end closes it. Not saved: a restarted daemon's tracker is not discoverable.
    std::optional<uint64_t> discoverableUntil;
    static constexpr uint64_t kDiscoverableMs = 180'000;

    // Whether a phone can pair now, on the job clock.
    bool discoverable(uint64_t now) const { return discoverableUntil && now < *discoverableUntil; }
    // A phone pairs: "pair" is set and the window closes; refused outside the window.
    std::expected<void, std::string> phonePair(uint64_t now);

    // Missing members keep their defaults; a member of the wrong type, or a charge outside
    // 0-100, is an error naming it.
    static std::expected<DeviceTracker, std::string> fromJson(const nlohmann::json& j);
    nlohmann::json toJson() const;
    // Sets the members the request names ("pair", "charging", "charge"), all or none: on an
    // error nothing changes.
    std::expected<void, std::string> apply(const nlohmann::json& request);
};

}  // namespace sim
