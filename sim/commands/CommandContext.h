// What a device-side command handler works on: the device and the controller it arrived
// through, the submission entry, the to-device bytes, and room for the from-device bytes.
#pragma once

#include "platform/iokit/user_client_request.h"
#include "sim/commands/Layouts.h"
#include "sim/model/World.h"

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class LogPageCache;
class HostSide;

struct CommandContext {
    World& world;
    Device& device;
    Controller& controller;
    const nvme_sqe& sqe;
    std::span<const uint8_t> in;  // to-device data
    uint64_t outCapacity = 0;     // the data buffer's length for from-device data
    std::vector<uint8_t> out;     // from-device data (at most outCapacity bytes)
    LogPageCache* pages = nullptr;
    bool changed = false;         // set by handlers that change the model (it is then saved)
    HostSide* host = nullptr;     // the requesting host's disks
};

struct CommandResult {
    uint16_t status = nvme::kSuccess;
    uint32_t cdw0 = 0;
};

}  // namespace sim
