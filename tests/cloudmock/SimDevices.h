// The stand-in devices in process, as the mock cloud meets them: a token signed by a device
// through driver_cmd_get_auth_token, and the provisioning, project and unlock commands of the
// driver library. Each command returns the device's status (0 for success).
#pragma once

#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class SimDevices {
public:
    // The stand-in started in process with its default scenario.
    SimDevices();
    // A running `quiven-sim serve` on its socket, with its `quiven-sim state` answer.
    SimDevices(const std::string& socket, nlohmann::json state);
    ~SimDevices();

    nlohmann::json state() { return harness_ ? harness_->sim().state() : state_; }
    std::string fguid(const std::string& platform = "quiven-dorvex");

    // A compact ES256 token over the claims, signed by the device (SIGN of the digest).
    std::string sign(const std::string& fguid, const nlohmann::json& claims);
    // The device's own ID token: subject "qcsn_" + fguid, expiry the wall clock plus lifetime.
    std::string idToken(const std::string& fguid, int64_t lifetime = 900);

    uint16_t provision(const std::string& fguid, const std::string& x, const std::string& y, const std::string& kguid,
                       const std::string& orgId);
    uint16_t projectCreate(const std::string& fguid, const std::string& projid, const std::string& authkey);
    uint16_t projectRedeem(const std::string& fguid, const std::string& x, const std::string& y,
                           const std::string& claim);
    uint16_t projectUnlock(const std::string& fguid, const std::string& projid, const std::string& passSig,
                           const std::string& uid, const std::string& x, const std::string& y);

    // driver_cmd_update_firmware of the file, then the NVM subsystem reset that activates a
    // committed image: the update's status, and the reset's result.
    uint16_t updateFirmware(const std::string& fguid, const std::string& path);
    int subsystemReset(const std::string& fguid);

private:
    struct Target {
        platform::iokit::io_connect_t con = 0;
        uint16_t cntlid = 0;
    };
    Target open(const std::string& fguid);

    std::unique_ptr<sim::Harness> harness_;
    nlohmann::json state_;
    std::map<std::string, Target> targets_;
};
