// The request context of every command that returns no data: no buffers, only the caller's
// completion.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"

#include <cstdint>
#include <memory>

namespace quiven {

class DeviceClient;

class AsyncData {
public:
    using Completion = ErrorCompletion;

    AsyncData(std::shared_ptr<DeviceClient> self, Completion completion)
        : asyncSelf(std::move(self)), asyncCompletion(std::move(completion))
    {
    }
    static void reject(const Completion& completion, const DeviceClient&, DriverError error) { completion(error); }

    std::shared_ptr<DeviceClient> asyncSelf;
    Completion asyncCompletion;
};

// The completion function: "incorrect password" and "secure enclave unavailable" have errors of
// their own. After the caller's completion, success or not, it asks for a refresh of the
// device's pages. It may run on any queue.
void asyncDone(void* context, uint32_t cdw0, uint16_t status);

}  // namespace quiven
