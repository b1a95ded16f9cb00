// A small device for the tests: Identify Controller with a fixed device GUID at byte 112, and
// Get Log Page filled with a pattern; every other admin command is an invalid opcode.
#pragma once

#include <array>
#include <cstring>

#include "sim/drel/AdminHandler.h"

inline constexpr std::array<uint8_t, 16> kDeviceGuid = {0x51, 0x56, 0x4e, 0x00, 0x12, 0x34, 0x56, 0x78,
                                                        0x9a, 0xbc, 0xde, 0xf0, 0x0f, 0x1e, 0x2d, 0x3c};
inline constexpr uint8_t kOpGetLogPage = 0x02;
inline constexpr uint8_t kOpIdentify = 0x06;

inline uint8_t logPattern(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

inline sim::drel::AdminReply identifyHandler(const drel_sqe& sqe, std::span<uint8_t> data)
{
    if (sqe.opcode == kOpIdentify && (sqe.cdw10 & 0xff) == 1) {
        if (data.size() < 4096)
            return {0, sim::drel::kInvalidField};
        std::memcpy(data.data() + 112, kDeviceGuid.data(), kDeviceGuid.size());
        return {0, 0};
    }
    if (sqe.opcode == kOpGetLogPage) {
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = logPattern(i);
        return {0, 0};
    }
    return {0, sim::drel::kInvalidOpcode};
}

inline drel_sqe identifyController()
{
    drel_sqe sqe{};
    sqe.opcode = kOpIdentify;
    sqe.cdw10 = 1;
    return sqe;
}
