// What the hand-over manager asks of the driver client. The queries wait for the driver client's
// queue and so are never called on it; the commands return at once and call back once on that
// queue.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "handoff/HandoffSessionMetadata.h"
#include "handoff/HandoffType.h"
#include "logpages/CtlrPortDriverPrefix.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class HandoffDataSource {
public:
    // The job id (0 on failure) or the command's result, and the error.
    using HandoffCompletion = std::function<void(uint32_t, std::optional<LocalizedError>)>;
    using TextCompletion = std::function<void(std::optional<std::string>, std::optional<LocalizedError>)>;

    virtual ~HandoffDataSource() = default;

    // The container's display name and the names of the two hosts (empty when not found).
    virtual HandoffSessionMetadata getHandoffMetadata(const HandoffConfig& config) const = 0;
    // Starts the hand-over on the device.
    virtual void handoffContainer(const std::string& fguid, const std::string& nguid, const std::string& srcId,
                                  const std::string& dstId, HandoffType type, HandoffCompletion completion) = 0;
    // Cancels the running hand-over job.
    virtual void handoffCancelOnDevice(const std::string& fguid, uint32_t jobid, HandoffCompletion completion) = 0;
    // Host id -> host name of the hosts that have the container attached, or that reach the
    // device; this host left out when excludeSelf, and the hosts of the listed driver kinds.
    virtual std::map<std::string, std::string> getHostsForContainer(
        const std::string& fguid, const std::string& nguid, bool excludeSelf,
        const std::vector<CtlrPortDriverPrefix>& excludeDrivers) const = 0;
    virtual std::map<std::string, std::string> getHostsForDevice(
        const std::string& fguid, bool excludeSelf, const std::vector<CtlrPortDriverPrefix>& excludeDrivers) const = 0;
    virtual bool isContainerReadOnly(const std::string& fguid, const std::string& nguid) const = 0;
    // Detaches the container on the device.
    virtual void terminateContainerOnDevice(const std::string& fguid, const std::string& nguid,
                                            TextCompletion completion) = 0;
    // Re-reads the device's state; the completion runs once on the driver client's queue.
    virtual void refresh(const std::optional<std::string>& fguid, bool fast, bool rescan,
                         ErrorCompletion completion) = 0;
};

}  // namespace quiven
