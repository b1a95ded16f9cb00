// The hand-over sessions the user sees: one entry per hand-over this host takes part in, in the
// order each first appeared. The hand-over manager writes it as its delegate; the sessions list
// clears entries and asks for cancels; the sessions window follows its publisher. It opens no
// window and never reaches the device. Every change runs on the main queue.
#pragma once

#include "handoff/HandoffManagerDelegate.h"
#include "handoff/HandoffSession.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"

#include <string>
#include <vector>

namespace quiven {

class HandoffSessionsViewModel : public HandoffManagerDelegate {
public:
    HandoffSessionsViewModel() = default;
    HandoffSessionsViewModel(const HandoffSessionsViewModel&) = delete;
    HandoffSessionsViewModel& operator=(const HandoffSessionsViewModel&) = delete;

    std::vector<HandoffSession> sessions() const { return sessions_.get(); }
    // The whole list at once to a new subscriber, then at every change.
    platform::combine::AnyPublisher<std::vector<HandoffSession>> sessionsPublisher() const
    {
        return sessions_.publisher();
    }

    // ---- the manager's delegate
    platform::combine::AnyPublisher<HandoffSession> requestCancelPassthroughSubject() const override
    {
        return requestCancelSubject_.eraseToAnyPublisher();
    }
    void handoffDidStart(const HandoffSessionMetadata& metadata, bool waitingForRemoteToAccept) override;
    // Ends in a retry entry (an unshare this host receives that the device refused, with an
    // answer to take), a failed entry (any other error but the user's cancel) or the removal of
    // the entry; the first two beep.
    void handoffDidFinish(const HandoffSessionMetadata& metadata, std::optional<LocalizedError> error,
                          FinishAnswer completion) override;
    void handoffDidReceiveRequest(const HandoffSessionMetadata& metadata, std::optional<uint64_t> timeout,
                                  HandoffSession::Answer completion) override;
    // A fresh ongoing entry: job id, time-out and cancel request of an earlier one are dropped.
    void handoffDidUpdate(const HandoffSessionMetadata& metadata, bool waitingForRemoteToAccept) override;
    // Only for an entry that exists; logged at error level otherwise.
    void handoffDidUpdate(const HandoffSessionMetadata& metadata, uint32_t jobId) override;
    // Sets the time-out once per entry; any other update is logged at error level and dropped.
    void handoffDidUpdate(const HandoffSessionMetadata& metadata, std::optional<uint64_t> timeout) override;
    bool isWaitingForRemoteToAccept(const HandoffSessionMetadata& metadata) override;
    bool isCancelRequested(const HandoffSessionMetadata& metadata) override;

    // ---- the user's actions in the list
    void removeSession(const std::string& id);
    // Marks the waiting ongoing entry as cancelled (its count-down ends) and hands it to the
    // manager, which cancels its job. Any other entry stops the program: the list offers cancel
    // only on a waiting entry.
    void requestCancel(const HandoffSession& session);

private:
    void addOrUpdateSession(const HandoffSession& session);
    const HandoffSession* find(const std::vector<HandoffSession>& list, const std::string& id) const;

    platform::combine::Published<std::vector<HandoffSession>> sessions_;
    platform::combine::PassthroughSubject<HandoffSession> requestCancelSubject_;
};

// A session as text, for logs and the stop message of a misplaced cancel.
std::string describe(const HandoffSession& session);

}  // namespace quiven
