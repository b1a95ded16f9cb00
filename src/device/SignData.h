// The request context of the device auth token command: the digest the device signs, the
// page it writes the signature to, and the signing input the token begins with.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quiven {

class DeviceClient;

class SignData {
public:
    using Completion = std::function<void(std::optional<std::string>, std::optional<LocalizedError>)>;

    // signInput: a zeroed 4096-aligned page with the digest at its start; signOutput: a zeroed
    // page; signMsg: the signing input's bytes.
    SignData(std::shared_ptr<DeviceClient> self, std::span<const uint8_t> digest, std::string_view message,
             Completion completion);
    static void reject(const Completion& completion, const DeviceClient&, DriverError error)
    {
        completion(std::nullopt, error);
    }

    std::shared_ptr<DeviceClient> signSelf;
    void* signInput = nullptr;
    void* signOutput = nullptr;
    void* signMsg = nullptr;
    size_t signMsgSize = 0;
    Completion signCompletion;
};

// The completion function: the token is the signing input, ".", and the signature's first 64
// bytes in base64url; stored as the device's auth token before the caller hears of it.
void signDone(void* context, uint32_t cdw0, uint16_t status);

}  // namespace quiven
