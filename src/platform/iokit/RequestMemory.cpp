/*
 * Decodes a raw request record into the caller's buffers it names and their direction, returning
 * pointers and lengths without touching that memory.
 */
#include "platform/iokit/RequestMemory.h"

#include <cstring>

#include "platform/iokit/user_client_request.h"

namespace platform::iokit {

RequestMemory requestMemory(uint32_t selector, std::span<const uint8_t> input)
{
    RequestMemory m;
    if (input.size() != sizeof(driver_request))
        return m;
    driver_request request;
    // Copied out because the input bytes need not be aligned for the struct.
    std::memcpy(&request, input.data(), sizeof request);
    if (selector == UC_METHOD_STRING) {
        uint64_t addr = request.dr_text, len = request.dr_text_len;
        // Checked before the address, so an excessive length is reported even with a null address.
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
    uint64_t addr = request.dr_data, len = request.dr_data_len;
    if (len > kMaxRequestData) {
        m.tooLarge = true;
        return m;
    }
    if (!addr || !len)
        return m;
    unsigned direction = 0;
    switch (selector) {
    case UC_METHOD_ADMIN_CMD:
        // Bit 0 means to the device and bit 1 from it: opcode 0x06 gives 2, so only fromDevice is
        // set.
        direction = request.dr_sqe.opcode & 3u;
        break;
    case UC_METHOD_NS_AUTH:
    case UC_METHOD_NS_TERMINATE:
    case UC_METHOD_NS_EJECT:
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
