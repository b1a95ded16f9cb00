// The request context of the device resource read and write: the buffer the resource moves in.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quiven {

class DeviceClient;

class ResourceData {
public:
    using Completion = std::function<void(std::optional<std::vector<uint8_t>>, std::optional<LocalizedError>)>;

    // Makes rmBuffer: rmSize zeroed bytes aligned to the page size.
    ResourceData(std::shared_ptr<DeviceClient> self, size_t rmSize, Completion completion);
    static void reject(const Completion& completion, const DeviceClient&, DriverError error)
    {
        completion(std::nullopt, error);
    }

    std::shared_ptr<DeviceClient> rmSelf;
    void* rmBuffer = nullptr;
    size_t rmSize = 0;
    Completion rmCompletion;
};

// The completion function: command dword 0 is the byte count returned; a count beyond rmSize
// is refused with decodeFailed, since those bytes were never the buffer's.
void rmDone(void* context, uint32_t cdw0, uint16_t status);

}  // namespace quiven
