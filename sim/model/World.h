// Everything the stand-in holds: the known hosts and the devices. Read from a scenario or from
// the saved state (the same JSON form), written back after every change.
#pragma once

#include "sim/model/Model.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class World {
public:
    // `selfId`/`selfName` stand for the host "self" of the scenario (the machine the daemon runs on).
    static std::expected<World, std::string> fromJson(const nlohmann::json& doc, const std::string& selfId,
                                                      const std::string& selfName);
    nlohmann::json toJson() const;

    std::vector<Host> hosts;
    std::vector<Device> devices;
    // "kext": {"loaded", "bundle"}: whether the storage driver is loaded, and the Info.plist of the
    // installed driver (an object of its keys, a text written as it stands, false for no file,
    // absent for the running driver's version).
    bool kextLoaded = true;
    // Whether the driver tells a host its own host id (the value "quiven.kext.hostid").
    bool kextHostId = true;
    nlohmann::json kextBundle;
    // What the driver-check scripts answer (`quiven-sim kext dfu|check`): a number, or null for
    // a script that gives no answer.
    nlohmann::json kextDfuResult = 0;
    nlohmann::json kextCheckResult = 0;

    Device* device(const std::string& fguid);
    const Host* host(const std::string& hostid) const;
    // What is wrong with the device's cabling (a `via` that names no other device, a bus or loop
    // that names no bus of its host); none when it is sound.
    std::optional<std::string> cablingError(const Device& d) const;
    // Adds the host when it is new; renames it when its name changed. Returns false when unchanged.
    bool addHost(const std::string& hostid, const std::string& hostname);
};

}  // namespace sim
