// What the device keeps about itself and about each container beyond their identity: the values
// the host sets with Set Features, the NVM subsystem resets it asked for, and each container's
// media key. Read from and written to the saved state under "settings"; the public view (the
// stand-in's state output) leaves key material out.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DeviceSettings {
    std::string c1Text;            // feature DRIVER_FID_C1
    int64_t firstPowerOnMs = 0;    // feature DRIVER_FID_FIRST_POWER_ON; 0: never set
    bool mguid = true;             // "hwconf" names the device's mguid; "mguid": null leaves it out
    int64_t mode = 0;              // feature DRIVER_FID_MODE
    bool lost = false;             // feature DRIVER_FID_LOST
    bool mute = false;             // feature DRIVER_FID_MUTE
    bool battery = true;           // feature DRIVER_FID_BATTERY (a new portable has these on)
    bool activity = true;          // feature DRIVER_FID_ACTIVITY
    bool sidelight = true;         // feature DRIVER_FID_SIDELIGHT
    std::vector<std::string> nssr;  // the last NVM subsystem reset codes, oldest first
    uint64_t coreSize = 0;         // bytes of the core the "core" reset writes; 0: 1 MiB
    uint64_t core = 0;             // bytes of the core taken, shown by page "core"; 0: none yet
    uint64_t identify = 0;         // how often the "ping" reset made the device known
    int64_t restartMs = 2000;      // how long a restart keeps the device away (timed restarts)
    // How often the radio option command restarted the radio (code 2), made it identify itself
    // (code 7) and reset the sound (code 8).
    uint64_t bleRestart = 0;
    uint64_t bleIdentify = 0;
    uint64_t soundReset = 0;
    // The names of the statistics and text pages whose text the device spoils into invalid UTF-8.
    std::vector<std::string> badText;

    static DeviceSettings fromJson(const nlohmann::json& j);
    nlohmann::json toJson() const;
};

struct ContainerSettings {
    std::string path;             // feature DRIVER_FID_CONTAINER_PATH
    std::vector<uint8_t> stat;    // feature DRIVER_FID_CONTAINER_STAT: the status record (empty until set)
    bool writeProtected = false;  // feature DRIVER_FID_WRITE_PROTECTION
    bool weakBinding = false;     // feature DRIVER_FID_WEAK_BINDING
    std::string keyHex;           // the media key (32 bytes), made with the container

    static ContainerSettings fromJson(const nlohmann::json& j);
    // withKey false: the key is shown only by its fingerprint ("keyId").
    nlohmann::json toJson(bool withKey) const;
    // A fresh random media key when there is none.
    void ensureKey();
    // The media key's bytes (empty when there is none or it does not read), and a new key.
    std::vector<uint8_t> keyBytes() const;
    void setKey(const uint8_t* bytes, size_t size);
};

}  // namespace sim
