// The hand-overs this host starts, shares, takes and cancels. The device's reports of a job's
// steps are in HandoffManagerEvents.cpp.
#include "handoff/HandoffManagerCore.h"

#include "deviceapi/DriverError.h"
#include "foundation/L10n.h"
#include "alert/GenericError.h"
#include "foundation/host/AppLog.h"
#include "handoff/HandoffError.h"
#include "platform/dispatch/Dispatch.h"

#include <fmt/format.h>

namespace quiven {

namespace {

using platform::dispatch::Queue;

// The hosts of these driver kinds take no part in hand-overs.
const std::vector<CtlrPortDriverPrefix>& excludedDrivers()
{
    static const std::vector<CtlrPortDriverPrefix> kinds{CtlrPortDriverPrefix::linux};
    return kinds;
}

// What share and take log of a start: "started <kind> ..." or "failed to start <kind> ...: ...".
HandoffManager::StartCompletion logStart(const char* kind, std::string nguid, std::string srcId, std::string dstId)
{
    // The ids are moved into the closure because it runs after the caller's strings may be gone.
    // The kind is kept as a bare pointer, so it must be a string literal or live as long.
    return [kind, nguid = std::move(nguid), srcId = std::move(srcId),
            dstId = std::move(dstId)](std::optional<LocalizedError> error) {
        if (error)
            appLog().log(fmt::format("failed to start {} {} from {} to {}: {}\n", kind, nguid, srcId, dstId,
                                     error->localizedDescription()));
        else
            appLog().log(fmt::format("started {} {} from {} to {}\n", kind, nguid, srcId, dstId));
    };
}

}  // namespace

HandoffManager::HandoffManager(std::weak_ptr<HandoffDataSource> dataSource,
                               std::weak_ptr<HandoffManagerDelegate> delegate)
{
    // The manager keeps the core as a pointer to const, so both references are set here, before it
    // is stored. The delegate is copied rather than moved because it is locked again below.
    auto core = std::make_shared<Core>();
    core->dataSource = std::move(dataSource);
    core->delegate = delegate;
    core_ = core;
    if (auto d = delegate.lock()) {
        // The subscription lives with the manager; the copy it calls holds only weak references.
        handoffRequestSubscription_ = d->requestCancelPassthroughSubject().sink(
            [copy = core_](const HandoffSession& session) { copy->cancel(session); });
    }
}

HandoffManager::~HandoffManager() = default;

void HandoffManager::startHandoff(const HandoffConfig& config, StartCompletion completion)
{
    // The work is done in the core so that closures still pending when the manager goes away can
    // keep the core alive without the manager.
    core_->startHandoff(config, std::move(completion));
}

void HandoffManager::share(const std::string& fguid, const std::string& nguid, const std::string& srcId,
                           const std::vector<std::string>& hosts)
{
    core_->share(fguid, nguid, srcId, hosts);
}

void HandoffManager::take(const HandoffSessionMetadata& metadata) { core_->take(metadata); }

void HandoffManager::cancel(const HandoffSession& session) { core_->cancel(session); }

void HandoffManager::shareToAllRequest(const HandoffSessionMetadata& metadata, std::function<void()> completion)
{
    core_->shareToAllRequest(metadata, std::move(completion));
}

void HandoffManager::Core::startHandoff(const HandoffConfig& config, StartCompletion completion) const
{
    auto source = dataSource.lock();
    if (!source) {
        // The driver client outlives the manager in both applications; a manager left over
        // after it has nothing to send the command through.
        appLog().error(fmt::format("startHandoff {}: no data source", config.id()));
        // This failure and the one below call the completion before startHandoff returns, unlike
        // the result of a sent command, which arrives later on the main queue.
        completion(LocalizedError(DriverError::driverObjectDNE));
        return;
    }
    // This query waits for the driver client's queue, so calling startHandoff on that queue would
    // block it on itself.
    const HandoffSessionMetadata metadata = source->getHandoffMetadata(config);
    auto held = delegate.lock();
    if (!held) {
        completion(LocalizedError(HandoffError(metadata, 0, 7)));
        return;
    }
    // The session is opened before the command goes out, so the job id or the failure reported
    // below has a session to land in.
    held->handoffDidStart(metadata, true);
    source->handoffContainer(
        config.fguid, config.nguid, config.srcId, config.dstId, config.type,
        [held, metadata, completion = std::move(completion)](uint32_t jobId, std::optional<LocalizedError> error) {
            // The command calls back on the driver client's queue, but the delegate must be called
            // on the main queue. The closure holds the delegate strongly, so it stays alive until
            // the outcome has been delivered.
            Queue::main().async([held, metadata, completion, jobId, error] {
                if (error) {
                    // The delegate gets the driver's error wrapped in a sentence naming container
                    // and destination, while the completion below gets the error unwrapped.
                    GenericError failure{L10n::text(
                        "HANDOFF_FAIL_BODY", "Failed to start handoff of container \u201C%@\u201D to \u201C%@\u201D: %@",
                        "", {metadata.containerName, metadata.dstHostname, error->localizedDescription()})};
                    held->handoffDidFinish(metadata, LocalizedError(std::move(failure)), nullptr);
                } else {
                    // The unsigned 32-bit argument picks the job id overload of handoffDidUpdate.
                    // Cancelling depends on this step, since it needs the session's job id.
                    held->handoffDidUpdate(metadata, jobId);
                }
                completion(error);
            });
        });
}

void HandoffManager::Core::share(const std::string& fguid, const std::string& nguid, const std::string& srcId,
                                 const std::vector<std::string>& hosts) const
{
    // The starts don't wait for one another, and a failed one is logged without stopping those
    // after it.
    for (const std::string& host : hosts)
        startHandoff(HandoffConfig{HandoffType::share, srcId, host, fguid, nguid, handoffCurrentHostID()},
                     logStart("share", nguid, srcId, host));
}

void HandoffManager::Core::take(const HandoffSessionMetadata& metadata) const
{
    const HandoffConfig& c = metadata.config;
    // Hosts, device and container carry over, but the kind becomes take and the current host is
    // asked anew. An unshare from h1 to h2 thus becomes a take from h1 to h2, with an id of its
    // own.
    startHandoff(HandoffConfig{HandoffType::take, c.srcId, c.dstId, c.fguid, c.nguid, handoffCurrentHostID()},
                 logStart("take", c.nguid, c.srcId, c.dstId));
}

void HandoffManager::Core::cancel(const HandoffSession& session) const
{
    // A session has no job id until the device has accepted the start command, so a cancel before
    // that has no job to name.
    if (!session.jobId) {
        appLog().error(fmt::format("cannot cancel handoff session {}: missing jobId", session.id()));
        return;
    }
    auto source = dataSource.lock();
    if (!source) {
        appLog().error(fmt::format("cannot cancel handoff session {}: no data source", session.id()));
        return;
    }
    // Success is not reported here and the session is left as it is. The id is copied for the log
    // because the session reference may be gone when the command calls back.
    source->handoffCancelOnDevice(session.metadata.config.fguid, *session.jobId,
                                  [id = session.id()](uint32_t, std::optional<LocalizedError> error) {
                                      if (error)
                                          appLog().error(fmt::format("cancelling handoff pull request failed {}: {}",
                                                                     id, error->localizedDescription()));
                                  });
}

void HandoffManager::Core::shareToAllRequest(const HandoffSessionMetadata& metadata,
                                             std::function<void()> completion) const
{
    const HandoffConfig& c = metadata.config;
    auto source = dataSource.lock();
    if (!source) {
        appLog().error(fmt::format("shareToAllRequest {}: no data source", metadata.id()));
        completion();
        return;
    }
    platform::dispatch::Group group;
    // Hosts and write protection are read before the detach below, which would change who has the
    // container attached. False keeps this host among the candidates.
    const auto containerHosts = source->getHostsForContainer(c.fguid, c.nguid, false, excludedDrivers());
    const auto deviceHosts = source->getHostsForDevice(c.fguid, false, excludedDrivers());
    const bool readOnly = source->isContainerReadOnly(c.fguid, c.nguid);
    std::vector<std::string> targets;
    // Suppose hosts A, B, C and D reach the device, D asks and A has the container attached. A
    // writable container is shared with A, B and C, a write-protected one with B and C. The map is
    // sorted, so shares start in order of host id.
    for (const auto& [host, name] : deviceHosts) {
        if (host == c.dstId)
            continue;
        // A write-protected container stays where it is attached and is shared with the rest.
        if (readOnly && containerHosts.count(host))
            continue;
        targets.push_back(host);
    }
    if (!readOnly) {
        // Entering before the command is sent keeps the group from counting as empty while the
        // detach runs. For a write-protected container nothing enters, so the notification below
        // is due at once.
        group.enter();
        source->terminateContainerOnDevice(c.fguid, c.nguid,
                                           [group](std::optional<std::string>, std::optional<LocalizedError> error) {
                                               if (error)
                                                   appLog().log(fmt::format("shareToAllRequest: terminate failed: {}\n",
                                                                            error->localizedDescription()));
                                               // The group is left after a failure too; otherwise
                                               // the shares and the completion would never run.
                                               group.leave();
                                           });
    }
    // Capturing c copies the whole config although c is a reference, so the closure doesn't depend
    // on the caller's metadata. The shared pointer keeps the core alive until the detach has
    // called back.
    group.notify(Queue::main(), [copy = shared_from_this(), c, targets, completion = std::move(completion)] {
        copy->share(c.fguid, c.nguid, c.srcId, targets);
        // This runs once the start commands have been issued, without waiting for their results.
        completion();
    });
}

}  // namespace quiven
