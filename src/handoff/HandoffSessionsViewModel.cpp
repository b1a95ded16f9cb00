/*
 * Keeps the list of hand-over sessions in one published vector, keyed by session id. The manager's
 * callbacks and the user's actions each take a copy of the list, change or replace one entry and
 * set the whole list again, which is what subscribers see. A session moves between statuses by
 * replacement of its entry, and leaves the list on a clean or user-cancelled finish or on removal.
 * A cancel request is first recorded in the entry and then sent through a separate subject.
 */
#include "handoff/HandoffSessionsViewModel.h"

#include "alert/NSError.h"
#include "foundation/host/AppLog.h"
#include "handoff/HandoffError.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/sound/Sound.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quiven {

namespace {

// Changes to the list read it, edit a copy and set it back without a lock, so two running at once
// could lose one of them. The public methods that change the list call this first; the two queries
// do not.
void assertMain() { platform::dispatch::Queue::main().assertCurrent(); }

// An unshare that this host receives, ended by the device with a status: the user may force it.
bool meetsRetryCondition(const HandoffError& error)
{
    // A status of sct 0 and sc 0 does not qualify, but one non-zero part is enough: sct 0 with sc
    // 6 does, and so does sct 1 with sc 0.
    const HandoffConfig& config = error.metadata.config;
    return config.type == HandoffType::unshare && config.currentHostId == config.dstId &&
           !(error.sct == 0 && error.sc == 0);
}

std::string describeStatus(const HandoffSession::Status& status)
{
    // std::visit needs an overload for every alternative, so a new status does not compile until
    // it is given a text here. The completions of the last two are functions and have nothing to
    // print.
    struct Visitor {
        std::string operator()(const HandoffSession::Ongoing& s) const
        {
            return fmt::format("ongoing(waitingForRemoteToAccept: {}, progress: {}, cancelRequest: {})",
                               s.waitingForRemoteToAccept, s.progress ? fmt::format("{}", *s.progress) : "nil",
                               s.cancelRequest ? fmt::format("{}", *s.cancelRequest) : "nil");
        }
        std::string operator()(const HandoffSession::Failed& s) const
        {
            return fmt::format("failed(errorMessage: \"{}\")", s.errorMessage);
        }
        std::string operator()(const HandoffSession::Requested&) const { return "requested"; }
        std::string operator()(const HandoffSession::Retry&) const { return "retry"; }
    };
    return std::visit(Visitor{}, status);
}

}  // namespace

// The timeout is printed in raw nanoseconds, unlike the log line of the timeout update, which
// gives seconds.
std::string describe(const HandoffSession& session)
{
    return fmt::format("HandoffSession(id: {}, status: {}, jobId: {}, timeout: {})", session.id(),
                       describeStatus(session.status),
                       session.jobId ? std::to_string(*session.jobId) : std::string("nil"),
                       session.timeout ? std::to_string(*session.timeout) : std::string("nil"));
}

// The result points into the list passed in, so the caller must keep that list alive and unchanged
// while using it; null when no entry has the id.
const HandoffSession* HandoffSessionsViewModel::find(const std::vector<HandoffSession>& list,
                                                     const std::string& id) const
{
    auto it = std::find_if(list.begin(), list.end(), [&](const HandoffSession& s) { return s.id() == id; });
    return it == list.end() ? nullptr : &*it;
}

// Replaces the entry with the same id in place, so it keeps its position, or appends a new one.
// The whole entry is overwritten: a caller that wants to keep the job id, timeout or status must
// start from a copy of the stored entry.
void HandoffSessionsViewModel::addOrUpdateSession(const HandoffSession& session)
{
    std::vector<HandoffSession> list = sessions_.get();
    const std::string id = session.id();
    auto it = std::find_if(list.begin(), list.end(), [&](const HandoffSession& s) { return s.id() == id; });
    if (it != list.end())
        *it = session;
    else
        list.push_back(session);
    sessions_.set(list);
}

void HandoffSessionsViewModel::handoffDidReceiveRequest(const HandoffSessionMetadata& metadata,
                                                        std::optional<uint64_t> timeout,
                                                        HandoffSession::Answer completion)
{
    assertMain();
    appLog().log(fmt::format("HandoffSessionsViewModel: did receive handoff request {}", metadata.id()));
    // The completion is only stored here, not called; whoever takes the user's answer calls it
    // from the entry.
    addOrUpdateSession(HandoffSession{metadata, HandoffSession::Requested{std::move(completion)}, std::nullopt, timeout});
}

void HandoffSessionsViewModel::handoffDidStart(const HandoffSessionMetadata& metadata, bool waitingForRemoteToAccept)
{
    assertMain();
    appLog().log(fmt::format("HandoffSessionsViewModel: did start handoff {}", metadata.id()));
    // The bool argument selects the overload that resets the entry to ongoing, so a start and a
    // later change of the waiting flag share one path.
    handoffDidUpdate(metadata, waitingForRemoteToAccept);
}

void HandoffSessionsViewModel::handoffDidUpdate(const HandoffSessionMetadata& metadata, bool waitingForRemoteToAccept)
{
    assertMain();
    appLog().log(fmt::format("HandoffSessionsViewModel: handoffDidUpdate {} - waitingForRemoteToAccept: {}",
                             metadata.id(), waitingForRemoteToAccept ? 1 : 0));
    addOrUpdateSession(HandoffSession{metadata, HandoffSession::Ongoing{waitingForRemoteToAccept, std::nullopt, std::nullopt},
                                      std::nullopt, std::nullopt});
}

void HandoffSessionsViewModel::handoffDidUpdate(const HandoffSessionMetadata& metadata, uint32_t jobId)
{
    assertMain();
    appLog().log(fmt::format("HandoffSessionsViewModel: handoffDidUpdate {} - jobId: {}", metadata.id(), jobId));
    const std::vector<HandoffSession> list = sessions_.get();
    const HandoffSession* found = find(list, metadata.id());
    if (!found) {
        appLog().error(fmt::format("HandoffSessionsViewModel: handoffDidUpdate {} - jobId: {}, missing session",
                                   metadata.id(), jobId));
        return;
    }
    // Starting from the stored entry keeps its status and timeout; only the job id changes.
    HandoffSession copy = *found;
    copy.jobId = jobId;
    addOrUpdateSession(copy);
}

// Callers must pass a std::optional: a bare uint64_t would convert equally well to the bool and
// uint32_t overloads, and the call would be ambiguous.
void HandoffSessionsViewModel::handoffDidUpdate(const HandoffSessionMetadata& metadata, std::optional<uint64_t> timeout)
{
    assertMain();
    const std::vector<HandoffSession> list = sessions_.get();
    const HandoffSession* found = find(list, metadata.id());
    // Three cases fall through to the error log: no such entry, no timeout given, or one already
    // set. The overload that takes the waiting flag clears the timeout, so the next step can set
    // its own. For 30'000'000'000 the log shows 30; fractions of a second are cut off.
    if (found && timeout && !found->timeout) {
        appLog().log(fmt::format("HandoffSessionsViewModel: handoffDidUpdate {} - timeout: {}", metadata.id(),
                                 *timeout / kNanosecondsPerSecond));
        HandoffSession copy = *found;
        copy.timeout = timeout;
        addOrUpdateSession(copy);
        return;
    }
    appLog().error(fmt::format("HandoffSessionsViewModel: handoffDidUpdate {} - no timeout update", metadata.id()));
}

void HandoffSessionsViewModel::handoffDidFinish(const HandoffSessionMetadata& metadata,
                                                std::optional<LocalizedError> error, FinishAnswer completion)
{
    assertMain();
    appLog().log(fmt::format("HandoffSessionsViewModel: did finish handoff {} with error: {}", metadata.id(),
                             error ? error->localizedDescription() : std::string("null")));
    // A retry needs a completion to carry the user's later answer, so without one the same error
    // is shown as a failure below.
    if (completion && error) {
        if (const HandoffError* handoffError = error->as<HandoffError>(); handoffError && meetsRetryCondition(*handoffError)) {
            // Adapts the finish completion, which also accepts "no answer", to the entry's Answer
            // type. It runs only when the entry's answer is given.
            auto answer = [completion](HandoffRequestResponse response) { completion(response); };
            platform::sound::Sound::beep();
            addOrUpdateSession(HandoffSession{metadata, HandoffSession::Retry{std::move(answer)}, std::nullopt, std::nullopt});
            return;
        }
    }
    const NSError* nsError = error ? error->as<NSError>() : nullptr;
    // The user's own cancel is not shown as a failure; it goes on to the removal below, like a
    // finish without error.
    if (error && !(nsError && nsError->isUserCancelled())) {
        platform::sound::Sound::beep();
        addOrUpdateSession(HandoffSession{metadata, HandoffSession::Failed{error->localizedDescription()}, std::nullopt,
                                          std::nullopt});
        return;
    }
    if (completion)
        completion(std::nullopt);
    // Read after the completion has run, so that a change it makes to the list before returning is
    // not overwritten.
    std::vector<HandoffSession> list = sessions_.get();
    const std::string id = metadata.id();
    std::erase_if(list, [&](const HandoffSession& s) { return s.id() == id; });
    sessions_.set(list);
}

// Changes the list only: a completion held by the entry is not called. An unknown id removes
// nothing, though the list is still set.
void HandoffSessionsViewModel::removeSession(const std::string& id)
{
    assertMain();
    appLog().log(fmt::format("HandoffSessionsViewModel: removing session with id {}", id));
    std::vector<HandoffSession> list = sessions_.get();
    std::erase_if(list, [&](const HandoffSession& s) { return s.id() == id; });
    sessions_.set(list);
}

bool HandoffSessionsViewModel::isWaitingForRemoteToAccept(const HandoffSessionMetadata& metadata)
{
    const std::vector<HandoffSession> list = sessions_.get();
    const HandoffSession* found = find(list, metadata.id());
    if (!found)
        return false;
    // Null for any status but Ongoing, so a requested, failed or retry entry answers false, like a
    // missing one.
    const auto* ongoing = std::get_if<HandoffSession::Ongoing>(&found->status);
    return ongoing && ongoing->waitingForRemoteToAccept;
}

bool HandoffSessionsViewModel::isCancelRequested(const HandoffSessionMetadata& metadata)
{
    const std::vector<HandoffSession> list = sessions_.get();
    const HandoffSession* found = find(list, metadata.id());
    if (!found)
        return false;
    const auto* ongoing = std::get_if<HandoffSession::Ongoing>(&found->status);
    // A cancel request that was never set counts as false.
    return ongoing && ongoing->cancelRequest.value_or(false);
}

void HandoffSessionsViewModel::requestCancel(const HandoffSession& session)
{
    assertMain();
    const auto* ongoing = std::get_if<HandoffSession::Ongoing>(&session.status);
    if (!ongoing || !ongoing->waitingForRemoteToAccept) {
        std::fprintf(stderr, "handoff session is not compatible with request cancellation: %s\n",
                     describe(session).c_str());
        std::abort();
    }
    // Progress and job id are carried over; the timeout is left out. The waiting flag stays true,
    // so both queries above answer true for this entry.
    HandoffSession copy{session.metadata, HandoffSession::Ongoing{true, ongoing->progress, true}, session.jobId,
                        std::nullopt};
    // The entry is updated before the send, so a subscriber that asks isCancelRequested on receipt
    // finds the request recorded.
    addOrUpdateSession(copy);
    requestCancelSubject_.send(copy);
}

}  // namespace quiven
