// The request context of the handoff commands: a copy of the hand-over's arguments, which
// become the active handoff of the job the device starts.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"
#include "handoff/HandoffArguments.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quiven {

class DeviceClient;

class HandoffData {
public:
    using Completion = std::function<void(uint32_t jobid, std::optional<LocalizedError>)>;

    HandoffData(std::shared_ptr<DeviceClient> self, HandoffArguments args, Completion completion)
        : handoffSelf(std::move(self)), handoffArgs(std::move(args)), handoffCompletion(std::move(completion))
    {
    }
    static void reject(const Completion& completion, const DeviceClient&, DriverError error) { completion(0, error); }

    std::shared_ptr<DeviceClient> handoffSelf;
    HandoffArguments handoffArgs;
    Completion handoffCompletion;
};

// The completion function: the job id is command dword 0, passed on failure too. A success
// for a job without an active handoff stores the arguments under its id; one already there is
// left as it is. It may run on any queue.
void handoffOpDone(void* context, uint32_t cdw0, uint16_t status);

}  // namespace quiven
