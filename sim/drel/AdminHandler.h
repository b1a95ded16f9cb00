// What the device model plugs into the channel: one call per admin command.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "libdrel/drel_capsule.h"

namespace sim::drel {

struct AdminReply {
    uint32_t dw0 = 0;
    uint16_t status = 0;  // the completion's status field: SC in bits 8-1, SCT in bits 11-9
};

constexpr uint16_t status(uint8_t sct, uint8_t sc) { return drel_status_make(sct, sc); }
inline constexpr uint16_t kInvalidOpcode = status(0, 0x01);
inline constexpr uint16_t kInvalidField = status(0, 0x02);
inline constexpr uint16_t kCommandSequenceError = status(0, 0x0c);
inline constexpr uint16_t kConnectInvalidParameters = status(1, 0x82);

// Called with the 64-byte entry and the command's data: for data to the device, the bytes the
// host sent; for data from the device, a zeroed buffer of the length the host asked for, which the
// handler fills. Runs on the file system's thread, one command at a time.
using AdminHandler = std::function<AdminReply(const drel_sqe& sqe, std::span<uint8_t> data)>;

}  // namespace sim::drel
