// The request context of the container key backup: one page that carries the password
// document to the device and the device's key backup back.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quiven {

class DeviceClient;

class KeyBackupData {
public:
    using Completion = std::function<void(std::optional<std::vector<uint8_t>>, std::optional<LocalizedError>)>;
    static constexpr size_t keyBufferSize = 4096;

    // Makes keyBuffer: a zeroed, 4096-aligned page.
    KeyBackupData(std::shared_ptr<DeviceClient> self, Completion completion);
    static void reject(const Completion& completion, const DeviceClient&, DriverError error)
    {
        completion(std::nullopt, error);
    }

    std::shared_ptr<DeviceClient> keySelf;
    void* keyBuffer = nullptr;
    Completion keyCompletion;
};

// The completion function: all 4096 bytes of the page, whatever the device wrote. The page is
// wiped before it is freed, since it held the password document.
void keyBackupDone(void* context, uint32_t cdw0, uint16_t status);

}  // namespace quiven
