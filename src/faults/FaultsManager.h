// The faults of one device from its two sources, kept apart: those the device reports on its
// fault page and those the application's own checks find on the host, and both merged. Bound
// to the driver client's queue, on which every reader and writer runs.
#pragma once

#include "faults/LogFaultManagement.h"
#include "platform/dispatch/Dispatch.h"

#include <optional>

namespace quiven {

class FaultsManager {
public:
    // Both sources start absent.
    explicit FaultsManager(platform::dispatch::Queue queue);

    const platform::dispatch::Queue& queue() const { return queue_; }

    // The device's decoded fault page, replaced whole at each successful read.
    const std::optional<LogFaultManagement>& deviceDetectedFaults() const { return deviceDetectedFaults_; }
    void setDeviceDetectedFaults(std::optional<LogFaultManagement> page) { deviceDetectedFaults_ = std::move(page); }
    // What the host checks found, under keys of their own.
    const std::optional<LogFaultManagement>& appDetectedFaults() const { return appDetectedFaults_; }
    void setAppDetectedFaults(std::optional<LogFaultManagement> faults) { appDetectedFaults_ = std::move(faults); }

    // Both merged; where a key stands in both, the device's fault is kept. Absent when both
    // sources are absent.
    std::optional<LogFaultManagement> faults() const;

private:
    platform::dispatch::Queue queue_;
    std::optional<LogFaultManagement> deviceDetectedFaults_;
    std::optional<LogFaultManagement> appDetectedFaults_;
};

}  // namespace quiven
