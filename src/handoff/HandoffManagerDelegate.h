// What the hand-over manager reports to: the sessions list of the desktop application. Every call
// is made on the main queue and names its session by the metadata's id.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "handoff/HandoffRequestResponse.h"
#include "handoff/HandoffSession.h"
#include "platform/combine/AnyPublisher.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace quiven {

class HandoffManagerDelegate {
public:
    using FinishAnswer = std::function<void(std::optional<HandoffRequestResponse>)>;

    virtual ~HandoffManagerDelegate() = default;

    // The sessions the user asks to cancel; read once, when the manager is made.
    virtual platform::combine::AnyPublisher<HandoffSession> requestCancelPassthroughSubject() const = 0;
    // This host started a hand-over (waiting), or the user allowed a request (not waiting).
    virtual void handoffDidStart(const HandoffSessionMetadata& metadata, bool waitingForRemoteToAccept) = 0;
    // The hand-over ended: failed to start, denied, or ended on the device, with the error to
    // show (none for a clean end); the completion, when given, takes the user's answer.
    virtual void handoffDidFinish(const HandoffSessionMetadata& metadata, std::optional<LocalizedError> error,
                                  FinishAnswer completion) = 0;
    // A hand-over needs this host's answer within the time-out (nanoseconds).
    virtual void handoffDidReceiveRequest(const HandoffSessionMetadata& metadata, std::optional<uint64_t> timeout,
                                          HandoffSession::Answer completion) = 0;
    virtual void handoffDidUpdate(const HandoffSessionMetadata& metadata, bool waitingForRemoteToAccept) = 0;
    virtual void handoffDidUpdate(const HandoffSessionMetadata& metadata, uint32_t jobId) = 0;
    virtual void handoffDidUpdate(const HandoffSessionMetadata& metadata, std::optional<uint64_t> timeout) = 0;
    virtual bool isWaitingForRemoteToAccept(const HandoffSessionMetadata& metadata) = 0;
    virtual bool isCancelRequested(const HandoffSessionMetadata& metadata) = 0;
};

}  // namespace quiven
