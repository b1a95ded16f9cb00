// What the service keeps of devices: the factory identity every device has from the start, and
// its registration with an organisation, secrets, events and watchers.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::cloud {

struct Device {
    // Factory identity.
    std::string fguid, publicHex, serial, model, vendor = "quiven";
    std::vector<uint8_t> x, y;  // the factory key's point, from publicHex
    // Registration.
    std::string orgId;  // empty while not registered
    std::optional<int64_t> registeredAt, firstPowerOn;
    std::string name, targetFguid;
    std::vector<std::string> tags;
    // The owner's consent to telemetry: true, false, or none (the record leaves the field out).
    std::optional<bool> telemetryEnabled = false;
    nlohmann::json deviceInfo;  // the last DeviceInfoDTO sent, or null
    // key -> base64 text; "ADMIN_RECOVERY_CODE" is the recovery code made at registration
    std::map<std::string, std::string> secrets;
    nlohmann::json containers = nlohmann::json::array();
};

// A telemetry event as it arrived for a device.
struct DeviceEvent {
    std::string fguid;
    nlohmann::json event;
    int64_t received = 0;
};

// What the events route answers a device's next events with in place of its own verdict, so a
// client's handling of each answer can be shown: after the next `after` events, judged as usual,
// the next `omit` events are neither kept nor named in the answer; the `reject` after them are
// rejected (not kept) with `retryable` and `reason`; and the next answers name `phantom` events
// in all as accepted that were never sent.
struct EventVerdicts {
    int after = 0;
    int omit = 0;
    int reject = 0;
    bool retryable = false;
    std::string reason = "rejected by the test";
    int phantom = 0;
};

// A client on a device's watch list: one that watches the device, or one that sends its updates.
struct Watcher {
    std::string fguid, clientId;
    bool updater = false;
    int64_t lastSeen = 0;
};

}  // namespace sim::cloud
