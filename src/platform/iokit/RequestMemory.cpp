#include "platform/iokit/RequestMemory.h"

#include <cstring>

namespace platform::iokit {

namespace {
uint64_t u64(std::span<const uint8_t> in, size_t at)
{
    uint64_t v;
    std::memcpy(&v, in.data() + at, 8);
    return v;
}
}  // namespace

RequestMemory requestMemory(uint32_t selector, std::span<const uint8_t> input)
{
    RequestMemory m;
    if (input.size() != kRequestSize)
        return m;
    if (selector == 2) {
        uint64_t addr = u64(input, kRequestTextAddress), len = u64(input, kRequestTextLength);
        if (len > kMaxRequestData) {
            m.tooLarge = true;
            return m;
        }
        if (addr) {
            m.toDevice = reinterpret_cast<const uint8_t*>(addr);
            m.toDeviceLength = len;
        }
        return m;
    }
    uint64_t addr = u64(input, kRequestDataAddress), len = u64(input, kRequestDataLength);
    if (len > kMaxRequestData) {
        m.tooLarge = true;
        return m;
    }
    if (!addr || !len)
        return m;
    unsigned direction = 0;
    switch (selector) {
    case 4:
        direction = input[kRequestOpcode] & 3u;
        break;
    case 5:
    case 7:
    case 9:
        direction = 1;
        break;
    default:
        direction = 0;
    }
    if (direction & 1u) {
        m.toDevice = reinterpret_cast<const uint8_t*>(addr);
        m.toDeviceLength = len;
    }
    if (direction & 2u) {
        m.fromDevice = reinterpret_cast<uint8_t*>(addr);
        m.fromDeviceLength = len;
    }
    return m;
}

}  // namespace platform::iokit
