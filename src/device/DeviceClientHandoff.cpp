// Following the hand-over jobs of the device: its events, the job logs they name, who answers
// them, and the jobs this host knows until the job page reports them done.
#include "device/DeviceClient.h"
#include "platform/jsondepth/JsonDepth.h"

#include "deviceapi/DriverClientBase.h"
#include "foundation/host/AppLog.h"
#include "handoff/HandoffManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/workspace/Workspace.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace quiven {

namespace {

// Follows hand-over jobs from two sides, the device's events and its job page. For an event the
// named log is read first, and its job id and arguments go into the answer: through
// checkHandoffParticipation in the application named here, through updateHandoff in others, which
// also records the job in activeHandoffs_. processHandoffJobs takes finished jobs out of that map
// and reads the logs of known running ones that have no time yet. Callbacks hold the client weakly
// and do no further hand-over work once it is gone.
constexpr const char* kStatusApplication = "com.quiven.app.login";
constexpr const char* kDesktopApplication = "com.quiven.app.quivenApp";
// These have to match the hand-over codes that aerCallback passes on unchanged, or the switches
// below fall to their default and only log. The log lines print codes in hex, so 1800 appears
// there as 0x708.
constexpr uint32_t kNotify = 1800, kConfirm = 1801, kEject = 1802, kAccept = 1803;

HandoffArguments argumentsOf(const LogHandoff& log) { return HandoffArguments{log.arg, log.src, log.dst}; }

// The commands carry 32-bit job ids: a larger one (which the device does not send) cannot be
// answered, so its event or job is skipped with a line.
std::optional<uint32_t> jobId(int64_t value)
{
    // 4294967295 is the largest id that passes; 4294967296 would become 0 in the cast below, and
    // -1 would become 4294967295, each naming a different job.
    if (value < 0 || value > std::numeric_limits<uint32_t>::max()) {
        appLog().log(fmt::format("handoff job id {} out of range, skipped\n", value));
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// The job id and arguments of an event's job log; none (logged) for a log that is missing, names
// no job or a job id the commands cannot carry.
std::optional<std::pair<uint32_t, HandoffArguments>> eventJob(const std::optional<LogHandoff>& log)
{
    if (!log || !log->job) {
        appLog().log("invalid handoff log\n");
        return std::nullopt;
    }
    auto jobid = jobId(*log->job);
    if (!jobid)
        return std::nullopt;
    return std::pair{*jobid, argumentsOf(*log)};
}

// The "job" member of a page that is JSON but no job log: a non-negative whole number.
std::optional<int64_t> rawJob(const std::vector<uint8_t>& bytes)
{
    // Parsing ends at the first zero byte, so padding after the text does not spoil the JSON. A
    // page without a zero byte is parsed whole.
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    auto parsed = platform::jsondepth::parseJson(bytes.begin(), end);
    if (!parsed || !parsed->is_object() || !parsed->contains("job"))
        return std::nullopt;
    const auto& job = (*parsed)["job"];
    // An unsigned value above the signed 64-bit maximum is refused, because the cast would make it
    // negative. The narrower 32-bit limit is left to jobId.
    if (job.is_number_unsigned())
        return job.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())
                   ? std::optional<int64_t>(static_cast<int64_t>(job.get<uint64_t>()))
                   : std::nullopt;
    if (job.is_number_integer() && job.get<int64_t>() >= 0)
        return job.get<int64_t>();
    return std::nullopt;
}

// `line` is checked only at run time, so it needs exactly one {} for the error text: a second
// would make fmt throw, and none would drop the text. Success logs nothing.
void logFailure(const char* line, const std::optional<LocalizedError>& error)
{
    if (error)
        appLog().log(fmt::format(fmt::runtime(line), error->localizedDescription()));
}

}  // namespace

void DeviceClient::handleHandoffEvent(const DriverPort& port, uint32_t code, uint8_t lid)
{
    queue_.assertCurrent();
    // The choice depends on which application this process is. The branch taken here neither
    // rereads the ports nor adds the job to activeHandoffs_ itself.
    if (platform::bundle::main().identifier == kStatusApplication) {
        checkHandoffParticipation(port, code, lid);
        return;
    }
    // The ports are read again first: the other computer of a hand-over may have been plugged
    // in since the last refresh, and the rows name it from them. A failed read leaves the names
    // as they were.
    std::weak_ptr<DeviceClient> weak = weak_from_this();
    refreshPortInfo([weak, port, code, lid](std::optional<LocalizedError>) {
        auto self = weak.lock();
        if (!self)
            return;
        self->readHandoffLog(port, lid, true, [weak, code](std::optional<LogHandoff> log) {
            if (auto self = weak.lock())
                self->updateHandoff(log, code);
        });
    });
}

void DeviceClient::checkHandoffParticipation(const DriverPort& port, uint32_t code, uint8_t lid)
{
    auto running = platform::workspace::Workspace::shared().runningApplications();
    // The desktop application answers hand-overs itself when it runs, so this process stays out
    // and the event is not answered twice. The check is made once, before the log is read.
    if (std::find(running.begin(), running.end(), kDesktopApplication) != running.end()) {
        appLog().log("not participating in handoff\n");
        return;
    }
    std::weak_ptr<DeviceClient> weak = weak_from_this();
    readHandoffLog(port, lid, true, [weak, port, code, lid](std::optional<LogHandoff> log) {
        auto self = weak.lock();
        if (!self)
            return;
        auto job = eventJob(log);
        if (!job)
            return;
        const auto& [jobid, args] = *job;
        switch (code) {
        case kNotify:
            self->handoffNotify(jobid, args, [](uint32_t, std::optional<LocalizedError> error) {
                logFailure("failed to notify handoff: {}\n", error);
            });
            break;
        // Confirm and accept are not answered here but passed to the hand-over manager, with the
        // port and log page rather than the decoded job. Without a driver or manager the event
        // ends here.
        case kConfirm:
        case kAccept:
            if (auto driver = self->driverHandle_.lock())
                if (auto manager = driver->handoffManager())
                    manager->handoffRequestNotify(port, code, lid);
            break;
        case kEject:
            self->handoffEject(jobid, args, [](uint32_t, std::optional<LocalizedError> error) {
                logFailure("failed to eject handoff: {}\n", error);
            });
            break;
        default:
            appLog().log(fmt::format("handoff AER code 0x{:x} not handled\n", code));
        }
    });
}

// Each outcome of the read calls the completion once. An empty log can mean a client that is gone,
// a failed read or a page that did not decode; the caller cannot tell which.
void DeviceClient::readHandoffLog(const DriverPort& port, uint8_t lid, bool killOnError,
                                  HandoffLogCompletion completion)
{
    std::weak_ptr<DeviceClient> weak = weak_from_this();
    readLogPage(lid, ControllerLogType::json, port,
                [weak, port, killOnError, completion](PageBytes bytes, std::optional<LocalizedError> error) {
                    auto self = weak.lock();
                    if (!self) {
                        completion(std::nullopt);
                        return;
                    }
                    auto record = self->decodeLogPage<LogHandoff>(bytes, error);
                    if (record) {
                        completion(std::move(*record));
                        return;
                    }
                    appLog().log(fmt::format("handoff log decode failed: {}", record.error().localizedDescription()));
                    // A page that does not decode as a hand-over log may still name its job. If
                    // its "job" is 7 and killOnError is set, job 7 is killed; with no bytes or no
                    // usable id, the kill is skipped.
                    std::optional<int64_t> job = killOnError && bytes ? rawJob(*bytes) : std::nullopt;
                    std::optional<uint32_t> jobid = job ? jobId(*job) : std::nullopt;
                    if (jobid)
                        self->handoffKill(*jobid, port, [](uint32_t, std::optional<LocalizedError> killError) {
                            logFailure("readHandoffLog: failed to kill: {}\n", killError);
                        });
                    else
                        appLog().log(fmt::format("handoffKill skipped killOnError={}", killOnError ? "true" : "false"));
                    // This does not wait for the kill, whose failure is only logged.
                    completion(std::nullopt);
                });
}

void DeviceClient::updateHandoff(const std::optional<LogHandoff>& log, uint32_t code)
{
    auto job = eventJob(log);
    if (!job)
        return;
    const auto& [jobid, args] = *job;
    // Only the first event of a job stores its arguments; later ones leave the entry alone.
    if (!activeHandoffs_.count(jobid)) {
        // Logged as a signed number, so an id of 4294967295 reads as -1.
        appLog().log(fmt::format("updateHandoff: active handoff with jobid {}\n", static_cast<int32_t>(jobid)));
        activeHandoffs_.emplace(jobid, args);
    }
    // The arguments of this log, not the stored ones, answer the event.
    auto failed = [](const char* line) {
        // Only the pointer is captured, so the text must outlive the command; the string literals
        // passed below do.
        return [line](uint32_t, std::optional<LocalizedError> error) { logFailure(line, error); };
    };
    switch (code) {
    case kNotify:
        handoffNotify(jobid, args, failed("failed to notify handoff: {}\n"));
        break;
    case kConfirm:
        handoffConfirm(jobid, args, failed("failed to confirm handoff: {}\n"));
        break;
    case kEject:
        handoffEject(jobid, args, failed("failed to eject handoff: {}\n"));
        break;
    case kAccept:
        handoffAccept(jobid, args, failed("failed to accept handoff: {}\n"));
        break;
    default:
        appLog().log(fmt::format("handoff AER code 0x{:x} not handled\n", code));
    }
}

void DeviceClient::processHandoffJobs(const std::vector<JobInfo>& jobs)
{
    auto driver = driverHandle_.lock();
    // The manager may be null. Finished jobs are still cleared from the maps then, only without an
    // update to it.
    auto manager = driver ? driver->handoffManager() : nullptr;
    for (const JobInfo& job : jobs) {
        if (!job.jobid)
            continue;
        auto jobid = jobId(*job.jobid);
        if (!jobid)
            continue;
        if (job.done) {
            // A job that is over no longer needs the busy reports of an accept still waiting.
            if (auto timer = handoffBusyTimers_.extract(*jobid); timer)
                if (auto t = timer.mapped().lock())
                    t->cancel();
            // Extracting the entry means a finished job is reported once, even if later job pages
            // still list it. A job this host never recorded is passed over.
            auto entry = activeHandoffs_.extract(*jobid);
            if (!entry)
                continue;
            if (manager)
                manager->handleHandoffUpdate(entry.mapped(), job, deviceFGUID_, entry.mapped().containerGUID(*this));
            continue;
        }
        if (!job.log)
            continue;
        auto known = activeHandoffs_.find(*jobid);
        // Only a job recorded here whose arguments still lack a time is worth a read of its log.
        if (known == activeHandoffs_.end() || (known->second.arg && known->second.arg->time))
            continue;
        // Log pages are numbered in 8 bits: 255 passes, while 256 would turn into page 0 in the
        // cast below.
        if (*job.log < 0 || *job.log > 255) {
            appLog().log(fmt::format("handoff log page {} of job {} out of range, skipped\n", *job.log, *jobid));
            continue;
        }
        // The log is read through this host's own port in the hand-over. If that port is not
        // connected, the job is skipped for this page.
        auto port = connectedPorts_.find(known->second.localControllerID());
        if (port == connectedPorts_.end())
            continue;
        std::weak_ptr<DeviceClient> weak = weak_from_this();
        // killOnError is false, so a failed read during this routine check does not end a running
        // job.
        readHandoffLog(port->second, static_cast<uint8_t>(*job.log), false, [weak](std::optional<LogHandoff> log) {
            auto self = weak.lock();
            if (!log || !self)
                return;
            auto args = argumentsOf(*log);
            auto driver = self->driverHandle_.lock();
            if (auto manager = driver ? driver->handoffManager() : nullptr)
                manager->updateHandoffTimeout(args, self->deviceFGUID_, args.containerGUID(*self));
        });
    }
}

// The caller has to keep the returned pointer: the handler's reference is weak, so the timer ends
// with its last owner. The job id and arguments are copied into the handler and are the same in
// each report.
DeviceClient::BusyTimer DeviceClient::makeHandoffBusyTimer(uint32_t jobid, const HandoffArguments& args)
{
    auto timer = std::make_shared<platform::dispatch::Timer>(queue_);
    // The owner holds the timer; the handler only refers to it, so that dropping it stops it.
    std::weak_ptr<platform::dispatch::Timer> weakTimer = timer;
    std::weak_ptr<DeviceClient> weak = weak_from_this();
    timer->setHandler([weak, weakTimer, jobid, args] {
        auto self = weak.lock();
        if (!self)
            return;
        // The first failed report cancels the timer, so a job that can no longer be answered is
        // not reported busy again and again.
        self->handoffBusy(jobid, args, [weakTimer](uint32_t, std::optional<LocalizedError> error) {
            if (!error)
                return;
            appLog().log(fmt::format("handoff busy failed: {}\n", error->localizedDescription()));
            if (auto t = weakTimer.lock())
                t->cancel();
        });
    });
    // With no initial delay, the first report is due as soon as the timer resumes. If
    // handoffBusyInterval_ were 5 seconds, reports would be due at 0, 5 and 10 seconds.
    timer->schedule(platform::dispatch::Clock::duration::zero(), handoffBusyInterval_,
                    platform::dispatch::Clock::duration::zero());
    timer->resume();
    return timer;
}

}  // namespace quiven
