// One queued refresh request of the driver client: which device clients it re-reads, what it
// re-reads of them and whom it tells when it has finished.
#pragma once

#include "deviceapi/LocalizedError.h"

#include <memory>
#include <vector>

namespace quiven {

class DeviceClient;

enum class DriverRefreshType {
    // Every log page of the request's devices, and the host's own fault checks unless fast.
    logs,
    // Of one device: the port pages, the host's own fault checks and the device's faults.
    faults,
};

struct DriverRefreshState {
    // In the order their reads are issued; held until the request has finished, so a device that
    // detaches meanwhile keeps its client for the pass. A fault request holds exactly one.
    std::vector<std::shared_ptr<DeviceClient>> devices;
    DriverRefreshType type = DriverRefreshType::logs;
    // Without the host's fault checks and without the refresh change; never in a fault request.
    bool fast = false;
    // Called once on the driver queue when the request has finished.
    ErrorCompletion completion;
};

}  // namespace quiven
