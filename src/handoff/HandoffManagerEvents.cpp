// The device's reports of a hand-over's steps, as the device client passes them on: the time
// limit of a running job, the request that needs the user's answer, the acceptance, and the end
// of the job. Each entry copies what it was given and continues on the main queue, in order.
#include "handoff/HandoffManagerCore.h"

#include "alert/NSError.h"
#include "foundation/host/AppLog.h"
#include "handoff/HandoffError.h"
#include "logpages/JobInfo.h"
#include "logpages/JobInfoHandoff.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/workspace/Workspace.h"
#include "security/JSONCoders.h"
#include "notifications/QuivenUserNotification.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace quiven {

namespace {

using platform::dispatch::Queue;

constexpr const char* kDesktopApplication = "com.quiven.app.quivenApp";

std::optional<uint64_t> timeoutOf(const HandoffArguments& args)
{
    // Missing job arguments and a missing time both come out as no limit.
    return args.arg ? args.arg->timeInNanoseconds() : std::nullopt;
}

bool desktopApplicationRuns()
{
    // The list is read anew on each call, since the desktop application can start or quit between
    // two reports.
    const auto running = platform::workspace::Workspace::shared().runningApplications();
    return std::find(running.begin(), running.end(), kDesktopApplication) != running.end();
}

// The status the device ended the job with; none when the job's information does not read as a
// hand-over's or lacks either code.
std::optional<std::pair<int64_t, int64_t>> endStatus(const JSONValue& info)
{
    // Callers take none as a clean end. The codes stay 64 bits wide so that handleHandoffUpdate
    // can check their range before narrowing them.
    auto decoded = decodeAs<JobInfoHandoff>(info);
    if (!decoded || !decoded->ioe_sct || !decoded->ioe_sc)
        return std::nullopt;
    return std::pair{*decoded->ioe_sct, *decoded->ioe_sc};
}

// The host lost the container to a take.
bool lostToTake(const HandoffConfig& c) { return c.type == HandoffType::take && c.currentHostId == c.srcId; }

void postTaken(const HandoffSessionMetadata& metadata)
{
    QuivenUserNotification::takenContainer(metadata.containerName, metadata.dstHostname);
}

}  // namespace

void HandoffManager::updateHandoffTimeout(const HandoffArguments& args, const std::string& fguid,
                                          const std::string& nguid)
{
    // The closure captures the core and not the manager, so a report already queued still runs
    // after the manager is destroyed. The entries below do the same.
    Queue::main().async([core = core_, args, fguid, nguid] { core->updateHandoffTimeout(args, fguid, nguid); });
}

void HandoffManager::confirmHandoffRequest(const HandoffArguments& args, const std::string& fguid,
                                           const std::string& nguid, ConfirmCompletion completion)
{
    // The hop to the main queue also frees the driver client's queue, for which the metadata query
    // in the core has to wait.
    Queue::main().async([core = core_, args, fguid, nguid, completion = std::move(completion)] {
        core->confirmHandoffRequest(args, fguid, nguid, completion);
    });
}

void HandoffManager::handoffAccepted(const HandoffArguments& args, const std::string& fguid, const std::string& nguid)
{
    Queue::main().async([core = core_, args, fguid, nguid] { core->handoffAccepted(args, fguid, nguid); });
}

void HandoffManager::handleHandoffUpdate(const HandoffArguments& args, const JobInfo& job, const std::string& fguid,
                                         const std::string& nguid)
{
    Queue::main().async([core = core_, args, job, fguid, nguid] { core->handleHandoffUpdate(args, job, fguid, nguid); });
}

void HandoffManager::Core::updateHandoffTimeout(const HandoffArguments& args, const std::string& fguid,
                                                const std::string& nguid) const
{
    auto config = HandoffConfig::fromArguments(args, fguid, nguid);
    auto held = delegate.lock();
    auto source = dataSource.lock();
    if (!config || !held || !source)
        return;
    // A job without a time limit is still reported, with none. The optional argument picks the
    // time limit overload of handoffDidUpdate.
    held->handoffDidUpdate(source->getHandoffMetadata(*config), timeoutOf(args));
}

void HandoffManager::Core::handoffAccepted(const HandoffArguments& args, const std::string& fguid,
                                           const std::string& nguid) const
{
    auto config = HandoffConfig::fromArguments(args, fguid, nguid);
    auto held = delegate.lock();
    auto source = dataSource.lock();
    if (!config || !held || !source)
        return;
    // The literal false picks the bool overload and clears the waiting state, which
    // handleHandoffUpdate later consults to tell a cancelled wait from a failure.
    held->handoffDidUpdate(source->getHandoffMetadata(*config), false);
}

void HandoffManager::Core::confirmHandoffRequest(const HandoffArguments& args, const std::string& fguid,
                                                 const std::string& nguid, ConfirmCompletion completion) const
{
    auto config = HandoffConfig::fromArguments(args, fguid, nguid);
    auto held = delegate.lock();
    auto source = dataSource.lock();
    if (!config || !held || !source) {
        // The asker is waiting for a reply, so even a request that can't be shown gets one.
        completion(ModalResponse::abort);
        return;
    }
    const HandoffSessionMetadata metadata = source->getHandoffMetadata(*config);
    // With one host on both sides there is nobody to ask, so the request is granted without the
    // delegate hearing of it.
    if (config->srcId == config->dstId) {
        completion(ModalResponse::OK);
        return;
    }
    // The device takes one answer per request: a second one from the row is dropped.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The answer closure is handed to the delegate itself, so a strong reference inside it could
    // keep the delegate alive through its own session.
    std::weak_ptr<HandoffManagerDelegate> weakDelegate = held;
    held->handoffDidReceiveRequest(
        metadata, timeoutOf(args),
        [copy = shared_from_this(), weakDelegate, metadata, completion, answered](HandoffRequestResponse response) {
            // The exchange sets the flag and returns its old value: the first answer sees false
            // and goes on, a later one sees true and stops here.
            if (answered->exchange(true)) {
                appLog().log(fmt::format("handoff request {} answered twice, ignored\n", metadata.id()));
                return;
            }
            switch (response) {
            case HandoffRequestResponse::allowed:
                // The session is started before the device hears OK, so it exists when the job's
                // next reports come in. If the delegate is gone, the device still gets its answer.
                if (auto d = weakDelegate.lock())
                    d->handoffDidStart(metadata, false);
                completion(ModalResponse::OK);
                break;
            case HandoffRequestResponse::denied:
                // The row ends as cancelled by the user, before the device is told of the refusal.
                if (auto d = weakDelegate.lock())
                    d->handoffDidFinish(metadata, LocalizedError(NSError::userCancelled()), nullptr);
                completion(ModalResponse::cancel);
                break;
            case HandoffRequestResponse::shareAll:
                // The OK is held back until the detach has called back and the shares have been
                // started. The flag is already set, so further answers in the meantime are
                // dropped.
                copy->shareToAllRequest(metadata, [weakDelegate, metadata, completion] {
                    if (auto d = weakDelegate.lock())
                        d->handoffDidStart(metadata, false);
                    completion(ModalResponse::OK);
                });
                break;
            }
        });
}

void HandoffManager::Core::handleHandoffUpdate(const HandoffArguments& args, const JobInfo& job,
                                               const std::string& fguid, const std::string& nguid) const
{
    auto source = dataSource.lock();
    if (!source)
        return;
    // Whatever came of the job, the device's state has moved on.
    struct RefreshLast {
        // The destructor sends the refresh, so it goes out on each return path below this point.
        // The object is declared before the other results and so destroyed after them, which puts
        // the refresh behind the calls to the delegate. It owns the source, so the driver client
        // can't vanish first.
        std::shared_ptr<HandoffDataSource> source;
        std::string fguid;
        ~RefreshLast() { source->refresh(fguid, false, false, [](std::optional<LocalizedError>) {}); }
    } refreshLast{source, fguid};

    // Without job information the outcome is unknown, so the delegate is told nothing and just the
    // refresh follows.
    if (!job.info)
        return;
    auto config = HandoffConfig::fromArguments(args, fguid, nguid);
    if (!config)
        return;
    const HandoffSessionMetadata metadata = source->getHandoffMetadata(*config);
    const auto status = endStatus(*job.info);
    // True on the host that gave the container up, when the hand-over was a take.
    const bool lost = lostToTake(*config);
    // Without the desktop application nobody else tells the user. A take that ended with a
    // status did not take the container, so only a clean end is told.
    if (lost && !status && !desktopApplicationRuns())
        postTaken(metadata);
    auto held = delegate.lock();
    if (!held)
        return;
    if (!status) {
        // With a delegate, the notice of a lost container waits until the delegate calls back, and
        // it is posted whatever the answer was.
        held->handoffDidFinish(metadata, std::nullopt, [metadata, lost](std::optional<HandoffRequestResponse>) {
            if (lost)
                postTaken(metadata);
        });
        return;
    }
    const auto [sct, sc] = *status;
    const HandoffConfig& c = *config;
    const bool fromHere = c.currentHostId == c.srcId;
    // Compares both codes, since a code has its meaning only within its type.
    auto is = [&](int64_t t, int64_t s) { return sct == t && sc == s; };
    // Both questions concern the live session, so they are asked before handoffDidFinish ends it.
    auto waitedAndCancelled = [&] { return held->isWaitingForRemoteToAccept(metadata) && held->isCancelRequested(metadata); };
    bool expected = false;
    switch (c.type) {
    case HandoffType::push:
    case HandoffType::share:
        // If this host offers a container and the user cancels before the other side accepts, (0,
        // 7) is the wanted result. After an acceptance the same status is shown as an error.
        expected = fromHere && waitedAndCancelled() && is(0, 7);
        break;
    case HandoffType::unshare:
        // The source of an unshare sees the denial (0, 21) as an ordinary end; on the receiving
        // host it becomes an error that can be retried.
        expected = fromHere && is(0, 21);
        break;
    case HandoffType::pull:
    case HandoffType::request:
        // The destination that gave up waiting expects its own cancel, (0, 7). Otherwise the
        // source expects the denial, (0, 21), and a host that is just the destination expects
        // nothing.
        if (c.currentHostId == c.dstId && waitedAndCancelled())
            expected = is(0, 7);
        else
            expected = fromHere && is(0, 21);
        break;
    // No status is expected of a take, so one that ends with a status is reported as an error.
    case HandoffType::take:
        break;
    }
    if (expected) {
        // No error and no completion: the user brought this end about, so there is nothing to ask.
        held->handoffDidFinish(metadata, std::nullopt, nullptr);
        return;
    }
    // Codes beyond 8 bits are no status of the device: reported as one without a text.
    const bool fits = sct >= 0 && sct <= 255 && sc >= 0 && sc <= 255;
    // Narrowing alone would turn a code of 300 into 44, a different status. Both codes are
    // replaced by 255 instead, and the log keeps the real ones.
    if (!fits)
        appLog().error(fmt::format("handoff job of {} ended with status ({}, {}) out of range\n", metadata.id(), sct, sc));
    HandoffError error(metadata, fits ? static_cast<uint8_t>(sct) : 0xFF, fits ? static_cast<uint8_t>(sc) : 0xFF);
    held->handoffDidFinish(metadata, LocalizedError(error),
                           [copy = shared_from_this(), error](std::optional<HandoffRequestResponse> answer) {
                               // Take an unshare from h1 to h2 that timed out with (0, 25): on h2,
                               // answering allowed starts a take from h1 to h2. The answer alone
                               // is not enough, so other kinds of hand-over end here. The captured
                               // core keeps this possible after the manager is gone.
                               if (answer == HandoffRequestResponse::allowed && error.isRetryable())
                                   copy->take(error.metadata);
                           });
}

}  // namespace quiven
