// The request context of the firmware update: no buffers; the caller hears the device's GUID.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

class DeviceClient;

class UpdateFirmwareData {
public:
    using Completion = std::function<void(std::string, std::optional<LocalizedError>)>;

    UpdateFirmwareData(std::shared_ptr<DeviceClient> self, Completion completion)
        : updateSelf(std::move(self)), updateCompletion(std::move(completion))
    {
    }
    // With the device's GUID, as every outcome.
    static void reject(const Completion& completion, const DeviceClient& client, DriverError error);

    std::shared_ptr<DeviceClient> updateSelf;
    Completion updateCompletion;
};

// The completion function: "firmware activate needs NSSR" is success, the image waiting for an
// NVM subsystem reset. It may run on any queue.
void updateFirmwareDone(void* context, uint32_t cdw0, uint16_t status);

}  // namespace quiven
