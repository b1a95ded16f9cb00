// The faults of one device from its two sources, kept apart: those the device reports on its
// fault page and those the application's own checks find on the host, and both merged. Bound
// to the driver client's queue, on which every reader and writer runs.
#pragma once

#include "faults/FaultInfo.h"
#include "platform/dispatch/Dispatch.h"

#include <map>
#include <optional>
#include <string>

namespace quiven {

class FaultsManager {
public:
    // Fault key -> fault.
    using FaultMap = std::map<std::string, FaultInfo>;

    // Both sources start absent.
    explicit FaultsManager(platform::dispatch::Queue queue);

    const platform::dispatch::Queue& queue() const { return queue_; }

    // The device's decoded fault page, replaced whole at each successful read.
    const std::optional<FaultMap>& deviceDetectedFaults() const { return deviceDetectedFaults_; }
    void setDeviceDetectedFaults(std::optional<FaultMap> faults) { deviceDetectedFaults_ = std::move(faults); }
    // What the host checks found, under keys of their own.
    const std::optional<FaultMap>& appDetectedFaults() const { return appDetectedFaults_; }
    void setAppDetectedFaults(std::optional<FaultMap> faults) { appDetectedFaults_ = std::move(faults); }

    // Both merged; where a key stands in both, the device's fault is kept. Absent when both
    // sources are absent.
    std::optional<FaultMap> faults() const;

private:
    platform::dispatch::Queue queue_;
    std::optional<FaultMap> deviceDetectedFaults_;
    std::optional<FaultMap> appDetectedFaults_;
};

}  // namespace quiven
