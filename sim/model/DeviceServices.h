// Device state beside containers and jobs: the firmware staging slot and the image waiting for
// a subsystem reset, and what the maintenance commands set (trace, radio, label and its
// resources, pool events).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

class DeviceLabel;

struct PendingFirmware {
    std::string version;
    std::string fr;
};

struct FirmwareState {
    std::vector<uint8_t> staging;           // FWDL chunks at their offsets
    bool needsNssr = true;                  // a commit activates only after a subsystem reset
    std::optional<PendingFirmware> pending;  // committed, waiting for the reset
};

struct MaintenanceState {
    std::optional<std::vector<uint8_t>> trace;  // the trace set-up while tracing is on
    uint8_t bleCode = 0;
    uint32_t bleValue = 0;
    uint32_t labelFirst = 0, labelSecond = 0, labelReloads = 0;
    std::set<int> orphanedSsds;  // SSDs outside the pool; pool event 5 erases them
    int64_t orphanedSince = 0;   // seconds since 1970: when the stand-in found them (its start)
    bool eraseAnnounced = false;  // pool event 8: a device erase follows
    // The label resources by (type, id), as written without their trailing zeros.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> resources;
    // The label the portable device draws while plugged; made and loaded at plug, not saved.
    std::shared_ptr<DeviceLabel> label;
};

}  // namespace sim
