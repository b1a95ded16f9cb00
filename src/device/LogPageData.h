// The request context of a log-page read: the page's catalogue entry, fixed at creation, and
// the buffer the page is read into.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"
#include "logpages/ControllerLog.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quiven {

class DeviceClient;

class LogPageData {
public:
    using Completion = std::function<void(std::optional<std::vector<uint8_t>>, std::optional<LocalizedError>)>;

    // Makes logOutput: logSize zeroed bytes aligned to the page size.
    LogPageData(ControllerLog log, std::shared_ptr<DeviceClient> self, size_t logSize, Completion completion);
    static void reject(const Completion& completion, const DeviceClient&, DriverError error)
    {
        completion(std::nullopt, error);
    }

    const ControllerLog log;
    std::shared_ptr<DeviceClient> logSelf;
    void* logOutput = nullptr;
    size_t logSize = 0;
    Completion logCompletion;
};

// The completion function: text and JSON pages up to their first zero byte (the whole buffer
// when there is none), every other kind the whole buffer, zero fill included.
void logPageDone(void* context, uint32_t cdw0, uint16_t status);

}  // namespace quiven
