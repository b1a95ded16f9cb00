// Which of the caller's memory a user-client request names, as the kernel side would copy it:
// the request record (platform/iokit/user_client_request.h) carries a text and a data buffer; the NVMe
// opcode's two low bits give the data direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::iokit {

// The largest data buffer one request may name.
inline constexpr uint64_t kMaxRequestData = 32u << 20;

struct RequestMemory {
    const uint8_t* toDevice = nullptr;
    uint64_t toDeviceLength = 0;
    uint8_t* fromDevice = nullptr;
    uint64_t fromDeviceLength = 0;
    bool tooLarge = false;
};

// The memory a request of the selector names; empty for inputs that are not a request record.
RequestMemory requestMemory(uint32_t selector, std::span<const uint8_t> input);

}  // namespace platform::iokit
