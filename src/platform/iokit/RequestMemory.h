// Which of the caller's memory a user-client request names, as the kernel side would copy it:
// the 192-byte request record carries a text (offset 0, length at 8) and a data buffer
// (address at 128, length at 136); the NVMe opcode's two low bits give the data direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::iokit {

inline constexpr size_t kRequestSize = 192;
inline constexpr size_t kRequestTextAddress = 0;
inline constexpr size_t kRequestTextLength = 8;
inline constexpr size_t kRequestOpcode = 64;
inline constexpr size_t kRequestDataAddress = 128;
inline constexpr size_t kRequestDataLength = 136;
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
