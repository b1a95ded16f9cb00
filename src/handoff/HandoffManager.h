// This host's side of container hand-overs. It turns a choice made here into a hand-over job on
// the device through its data source (the driver client), reports every step of a hand-over to
// its delegate (the sessions list; none in the status application), cancels a job on the
// user's request, and takes the device client's reports of a job's steps.
//
// It holds both the data source and the delegate weakly; the driver client holds the manager.
// The operations that this host starts run on the main queue. The device client's entry points
// return at once on the driver client's queue and continue on the main queue; they are virtual
// so that tests can stand in for the manager.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "deviceapi/ModalResponse.h"
#include "handoff/HandoffArguments.h"
#include "handoff/HandoffConfig.h"
#include "handoff/HandoffDataSource.h"
#include "handoff/HandoffManagerDelegate.h"
#include "handoff/HandoffSession.h"
#include "platform/combine/AnyCancellable.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

struct JobInfo;
class DriverPort;

class HandoffManager {
public:
    using ConfirmCompletion = std::function<void(ModalResponse)>;
    using StartCompletion = std::function<void(std::optional<LocalizedError>)>;

    // Subscribes to the delegate's cancel requests, each of which cancels its session.
    HandoffManager(std::weak_ptr<HandoffDataSource> dataSource, std::weak_ptr<HandoffManagerDelegate> delegate);
    virtual ~HandoffManager();
    HandoffManager(const HandoffManager&) = delete;
    HandoffManager& operator=(const HandoffManager&) = delete;

    // ---- what this host starts, on the main queue
    // Opens the session (waiting for the other host) and sends the start command; the session
    // learns the job id, or ends with "Failed to start handoff of container “…” to “…”: …". The
    // completion runs once on the main queue with the driver client's own error. Without a
    // delegate it fails at once with the cancel status (0, 7) and sends nothing.
    virtual void startHandoff(const HandoffConfig& config, StartCompletion completion);
    // One share from srcId to each host id in order, duplicates included; each start is logged.
    virtual void share(const std::string& fguid, const std::string& nguid, const std::string& srcId,
                       const std::vector<std::string>& hosts);
    // A new hand-over that takes the container of the metadata's hand-over to its destination.
    void take(const HandoffSessionMetadata& metadata);
    // Sends the cancel command for the session's job; a session without job id, and a failed
    // command, are only logged.
    void cancel(const HandoffSession& session);
    // Answers a request by sharing with every host of the device but the requester: a writable
    // container is detached first (a failed detach is logged, the shares follow), a
    // write-protected one is shared only with the hosts that lack it. The completion runs once
    // on the main queue after the shares have started.
    void shareToAllRequest(const HandoffSessionMetadata& metadata, std::function<void()> completion);

    // ---- the device client's reports, on the driver client's queue
    // A running job's time limit (arg.time as nanoseconds, or none) for its session.
    virtual void updateHandoffTimeout(const HandoffArguments& args, const std::string& fguid, const std::string& nguid);
    // Asks the user: OK when allowed (at once when source and destination are the same host),
    // cancel when denied, abort when no session can be built or nobody can be asked. The
    // completion runs on the main queue.
    virtual void confirmHandoffRequest(const HandoffArguments& args, const std::string& fguid,
                                       const std::string& nguid, ConfirmCompletion completion);
    // The other side accepted: the session no longer waits.
    virtual void handoffAccepted(const HandoffArguments& args, const std::string& fguid, const std::string& nguid);
    // The job is over: its session ends cleanly, with the expected status of a cancel or denial,
    // or with a HandoffError; then the device is refreshed.
    virtual void handleHandoffUpdate(const HandoffArguments& args, const JobInfo& job, const std::string& fguid,
                                     const std::string& nguid);
    // From the status application while the desktop application is not running: a confirm or
    // accept the desktop application must answer. Opens it on the usage tab of the port's device
    // and, relayPostDelay() later, posts "com.quiven.handoff" for it from a background queue.
    // Without an installed desktop application it is logged and dropped. Returns at once.
    virtual void handoffRequestNotify(const DriverPort& port, uint32_t code, uint8_t lid);
    // Posts "com.quiven.handoff" with the port's fguid and cntlid, the page id and the code.
    static void postHandoffNotification(const DriverPort& port, uint8_t lid, uint32_t code);
    // How long after the launch request the notification is posted: 3 s, so the desktop
    // application has started to listen. Tests set 0.
    static std::chrono::nanoseconds relayPostDelay();
    static void setRelayPostDelay(std::chrono::nanoseconds delay);

private:
    // The manager as its operations' closures hold it: both references, shared by every copy.
    struct Core;
    std::shared_ptr<const Core> core_;
    platform::combine::AnyCancellable handoffRequestSubscription_;
};

}  // namespace quiven
