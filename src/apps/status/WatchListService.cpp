/*
 * Keeps one record per device in `devices_` and drives it with up to three coroutines: a watcher
 * loop, a pool statistics loop that a count of one or more starts, and a sender that empties the
 * record's single `pendingUpdate` slot. A good watcher poll goes through `handleWatcherCount`, a
 * good statistics read through `handlePoolStats`, which compares it with the last reading and
 * queues a change. The records are shared without a lock because the steps run on the main thread.
 * A record can change or vanish during an await, so code looks it up again afterwards. Cancelling
 * only marks a task and wakes its sleep; the task ends itself at its next test.
 */
#include "apps/status/WatchListService.h"

#include "account/UserAccountManager.h"
#include "cloud/api/QuivenAPI.h"
#include "cloud/websocket/QuivenWebSocketClient.h"
#include "cloud/websocket/QuivenWebSocketConnection.h"
#include "cloud/websocket/WebSocketFailure.h"
#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "json/Json.h"
#include "foundation/logger/Logger.h"
#include "foundation/logs/LogExport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/TimeSource.h"
#include "security/JSONValue.h"
#include "telemetryevents/DCSMVCData.h"
#include "telemetryevents/DCSMVorcastEvent.h"

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <random>
#include <variant>

namespace quiven {

using platform::dispatch::Queue;
using platform::dispatch::TimeBase;

namespace {

constexpr uint8_t kPoolStatsLid = 201;

ControllerLog poolStatsEntry()
{
    for (const auto& entry : ControllerLog::catalogue())
        if (entry.lid == kPoolStatsLid)
            return entry;
    // The catalogue is built in and always holds the page.
    std::abort();
}

// The text an error shows a user, whatever its kind.
template <class E>
std::string errorText(const E& e)
{
    // The first form that compiles wins, methods before plain members. An error type with none of
    // the four still gives a sentence, so callers need no case for it.
    if constexpr (requires { std::string(e.localizedDescription()); })
        return e.localizedDescription();
    else if constexpr (requires { std::string(e.describe()); })
        return e.describe();
    else if constexpr (requires { std::string(e.localizedDescription); })
        return e.localizedDescription;
    else if constexpr (requires { std::string(e.description); })
        return e.description;
    else
        return "The operation could not be completed.";
}

template <class... Ts>
std::string errorText(const std::variant<Ts...>& error)
{
    // The inner call picks the overload for the alternative held, so a variant inside a variant is
    // unpacked as well.
    return std::visit([](const auto& e) { return errorText(e); }, error);
}

int64_t systemDraw(int64_t low, int64_t high)
{
    // One engine per thread, seeded on that thread's first draw, so drawing needs no lock.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_int_distribution<int64_t>(low, high)(engine);
}

// Resumes the awaiting task on the main queue after the current operation of the service.
struct MainHop {
    // Suspends even when already on the main thread. The rest of the task is queued, and the
    // operation that started it finishes its own changes first.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) const { Queue::main().async([caller] { caller.resume(); }); }
    void await_resume() const noexcept {}
};

// Resumes on the main queue at the deadline on the continuous clock, or at once when the handle
// is cancelled, whichever comes first. It has a constructor and is awaited as a named object:
// g++ 12 destroys a brace-initialised awaiter temporary twice, which here released the task's
// handle once too often.
class ContinuousSleep {
public:
    ContinuousSleep(std::shared_ptr<const platform::dispatch::TimeSource> source, std::chrono::nanoseconds length,
                    WatchListService::Handle task)
        : clock(std::move(source)), duration(length), handle(std::move(task))
    {
    }

    // A handle cancelled before the wait has already had its one chance to call `wake`. Suspending
    // now would sleep the full length.
    bool await_ready() const noexcept { return handle->cancelled; }
    void await_suspend(std::coroutine_handle<> caller)
    {
        // The timer and `wake` each hold a copy of `resume`, and both may run. The first to set
        // the flag queues the coroutine; the other does nothing, as resuming twice is undefined
        // behaviour. The flag is shared because the timer is not withdrawn on cancel and can fire
        // after this object is gone.
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto resume = [done, caller] {
            if (!done->exchange(true))
                Queue::main().async([caller] { caller.resume(); });
        };
        handle->wake = resume;
        clock->callAt(TimeBase::Continuous, clock->now(TimeBase::Continuous) + duration, resume);
    }
    // Drops the used callback, so that a cancel between two sleeps has nothing to call.
    void await_resume() const { handle->wake = nullptr; }

private:
    std::shared_ptr<const platform::dispatch::TimeSource> clock;
    std::chrono::nanoseconds duration;
    WatchListService::Handle handle;
};

// The signed-in user's account with a valid access token, and its manager, or why there is none.
struct SignedIn {
    std::shared_ptr<UserAccountManager> manager;
    UserAccount account;
};

QCoro::Task<std::expected<SignedIn, std::string>> signedIn(std::shared_ptr<DriverClient> source)
{
    // A null source and a source without a manager end in the same error.
    auto manager = source ? source->userAccountManager() : nullptr;
    if (!manager)
        co_return std::unexpected(std::string("No user is signed in."));
    auto account = co_await manager->refreshAccountIfNeeded();
    if (!account)
        co_return std::unexpected(account.error().localizedDescription());
    co_return SignedIn{std::move(manager), std::move(*account)};
}

// A missing pool or counter equals only a missing one.
bool readWriteMoved(const LogPoolStats& previous, const LogPoolStats& stats)
{
    const auto& a = previous.pool();
    const auto& b = stats.pool();
    // A pool that appears or disappears between two readings counts as movement; two readings
    // without a pool do not.
    if (a.has_value() != b.has_value())
        return true;
    if (!a)
        return false;
    // Any difference counts, also a counter that went down, such as 500 to 0.
    return a->readBytes() != b->readBytes() || a->writeBytes() != b->writeBytes();
}

}  // namespace

void WatchListService::TaskHandle::cancel()
{
    // The mark is set before the wake-up, so the resumed task finds it. `wake` is moved out and
    // cleared before the call, which makes a second cancel harmless. A task waiting for a read or
    // a request is not interrupted; it sees the mark when that ends.
    cancelled = true;
    if (auto w = std::move(wake)) {
        wake = nullptr;
        w();
    }
}

void WatchListService::cancelTask(Handle& task)
{
    if (!task)
        return;
    // The running coroutine holds its own reference to the handle and still sees the mark.
    // Emptying the slot lets a new task start before the old one has ended.
    task->cancel();
    task.reset();
}

// The lower bound of 1 keeps the loops from polling without a pause and gives `retryDelay` a value
// that grows when doubled; 0 would stay 0.
WatchListService::WatchListService(std::shared_ptr<DriverClient> dataSource, int64_t pollInterval,
                                   int64_t poolStatsInactivityInterval,
                                   std::shared_ptr<const platform::dispatch::TimeSource> clock, Draw draw)
    : dataSource_(std::move(dataSource)),
      pollInterval_(std::max<int64_t>(1, pollInterval)),
      poolStatsInactivityInterval_(static_cast<double>(std::max<int64_t>(1, poolStatsInactivityInterval))),
      poolStatsLog_(poolStatsEntry()),
      clock_(clock ? std::move(clock) : platform::dispatch::TimeSource::system()),
      draw_(draw ? std::move(draw) : Draw(systemDraw))
{
}

WatchListService::~WatchListService() = default;

void WatchListService::log(const std::string& text) const
{
    Logger::shared().logDebug(text, LogCategory::watchlist);
}

WatchListService::DeviceState* WatchListService::state(const std::string& fguid)
{
    // The pointer stays valid while this record exists, whatever happens to other entries of the
    // map. Do not carry it across an await.
    auto it = devices_.find(fguid);
    return it == devices_.end() ? nullptr : &it->second;
}

std::optional<WatchListService::DeviceState> WatchListService::deviceState(const std::string& fguid) const
{
    auto it = devices_.find(fguid);
    if (it == devices_.end())
        return std::nullopt;
    // The copy still shares its task handles with the live record.
    return it->second;
}

QCoro::Task<void> WatchListService::setConnectedDevices(std::vector<std::string> devices)
{
    std::set<std::string> next(devices.begin(), devices.end());
    std::vector<std::string> removed;
    for (const auto& fguid : connectedFguids_)
        if (!next.count(fguid))
            removed.push_back(fguid);
    // Must come before the stops below: `removeDeviceStateIfIdle` keeps the record of a device
    // that still counts as connected. Going from A, B to the list C, B, C removes A and leaves the
    // order C, B.
    connectedFguids_ = next;
    connectedOrder_.clear();
    for (const auto& fguid : devices)
        if (std::find(connectedOrder_.begin(), connectedOrder_.end(), fguid) == connectedOrder_.end())
            connectedOrder_.push_back(fguid);
    for (const auto& fguid : removed)
        stop(fguid);
    for (const auto& fguid : connectedOrder_) {
        // An existing record is left untouched, so a device that stays connected keeps its loops
        // and its last reading.
        auto [it, inserted] = devices_.try_emplace(fguid);
        if (pollingEnabled_ && !it->second.watcherTask)
            startWatcherPolling(fguid);
    }
    co_return;
}

QCoro::Task<void> WatchListService::setPollingEnabled(bool enabled)
{
    if (enabled == pollingEnabled_)
        co_return;
    pollingEnabled_ = enabled;
    if (enabled) {
        for (const auto& fguid : connectedOrder_)
            if (auto* s = state(fguid); s && !s->watcherTask)
                startWatcherPolling(fguid);
        log("Resumed watchlist polling");
    } else {
        // The devices stay connected, so `stop` resets their records without erasing them, and
        // enabling again finds them here.
        for (const auto& fguid : connectedOrder_)
            stop(fguid);
        log("Paused watchlist polling while signed out");
    }
}

QCoro::Task<void> WatchListService::stopAll()
{
    stopped_ = true;
    pollingEnabled_ = false;
    for (const auto& fguid : std::vector<std::string>(connectedOrder_))
        stop(fguid);
    // Records are kept while their device is connected, so these are cleared before the removal
    // pass below.
    connectedFguids_.clear();
    connectedOrder_.clear();
    // The names are collected first because the removal erases from the map being walked. A record
    // whose sender is still ending survives this pass and is erased by that sender.
    std::vector<std::string> known;
    for (const auto& [fguid, record] : devices_)
        known.push_back(fguid);
    for (const auto& fguid : known)
        removeDeviceStateIfIdle(fguid);
    co_return;
}

void WatchListService::stop(const std::string& fguid)
{
    if (auto* s = state(fguid))
        cancelTask(s->watcherTask);
    // Also cancels the sender but leaves its handle in the record, so a disconnected device's
    // record may outlast this call until the sender has ended.
    stopPoolStatsPolling(fguid);
    if (auto* s = state(fguid)) {
        s->isWatched = false;
        s->lastPoolStats.reset();
        // A flag left set by a read still out would make a restarted loop skip its steps.
        s->watcherPollInFlight = false;
        s->poolStatsPollInFlight = false;
    }
    removeDeviceStateIfIdle(fguid);
    log("Stopped watchlist service for " + fguid);
}

void WatchListService::removeDeviceStateIfIdle(const std::string& fguid)
{
    auto* s = state(fguid);
    if (connected(fguid) || !s)
        return;
    // A task still in its slot needs the record to clear itself from. The last one to go leads to
    // the erasure.
    if (!s->watcherTask && !s->poolStatsTask && !s->updateTask)
        devices_.erase(fguid);
}

void WatchListService::startWatcherPolling(const std::string& fguid)
{
    auto* s = state(fguid);
    if (!s || s->watcherTask)
        return;
    // Stored before the loop starts, so a second call finds the slot taken and each device has one
    // watcher loop.
    s->watcherTask = std::make_shared<TaskHandle>();
    runLoop(weak_from_this(), fguid, s->watcherTask, Loop::watcher);
    log("Started watchlist watcher polling for " + fguid);
}

QCoro::Task<void> WatchListService::runLoop(std::weak_ptr<WatchListService> weak, std::string fguid, Handle handle,
                                            Loop loop)
{
    // The loop starts once the operation that made it has ended.
    co_await MainHop{};
    // From here the loop owns a strong reference through every poll and sleep. A running loop must
    // therefore be cancelled, for instance by `stopAll`, before the service can be destroyed.
    auto self = weak.lock();
    if (!self)
        co_return;
    ++self->runningTasks_;
    int failures = 0;
    while (!handle->cancelled) {
        bool ok = true;
        if (loop == Loop::watcher)
            ok = co_await self->pollWatcher(fguid, handle);
        else
            ok = co_await self->pollPoolStats(fguid, handle);
        // One good step clears the count. The cap matches the one in `retryDelay`, beyond which
        // the wait no longer grows.
        failures = ok ? 0 : std::min(failures + 1, kMaxFailures);
        // The step may have cancelled its own loop, as `pollWatcher` does for a disconnected
        // device. Leaving here spares a sleep and a report to the wait observer.
        if (handle->cancelled)
            break;
        std::string task = loop == Loop::watcher ? "watcher" : "poolStats";
        co_await self->sleep(fguid, std::move(task), failures, handle);
    }
    --self->runningTasks_;
}

QCoro::Task<void> WatchListService::sleep(std::string fguid, std::string task, int failures, Handle handle)
{
    // Drawn once, so the observer is told the very length that is slept, jitter included.
    const int64_t seconds = retryDelay(failures);
    if (waitObserver_)
        waitObserver_(Wait{fguid, task, failures, seconds});
    // The clock has no leeway: the deadline is exact, which the tolerance would only widen.
    ++sleepingTasks_;
    ContinuousSleep pause(clock_, std::chrono::seconds(seconds), std::move(handle));
    co_await pause;
    --sleepingTasks_;
}

template <class T, class Arg>
QCoro::Task<bool> WatchListService::pollOnce(std::string fguid, Handle handle, bool DeviceState::*inFlight,
                                             const char* loopName,
                                             QCoro::Task<std::expected<T, std::string>> (WatchListService::*read)(std::string),
                                             void (WatchListService::*take)(Arg, const std::string&))
{
    auto* s = state(fguid);
    // A skipped step reports success, so it neither lengthens the wait nor logs anything.
    if (!s || s->*inFlight)
        co_return true;
    s->*inFlight = true;
    auto result = co_await (this->*read)(fguid);
    // On this path `take` clears the in-flight flag itself, as both handlers do first. A new
    // handler must do the same, or its loop would skip every later read.
    if (result && !handle->cancelled) {
        (this->*take)(*result, fguid);
        co_return true;
    }
    if (auto* again = state(fguid))
        again->*inFlight = false;
    // Cancellation is not a failure. Past this test the result holds an error, since a good one
    // under a live handle returned above, so `error()` may be read.
    if (handle->cancelled)
        co_return true;
    log("Watchlist " + std::string(loopName) + " polling failed for " + fguid + ": " + result.error());
    co_return false;
}

QCoro::Task<bool> WatchListService::pollWatcher(std::string fguid, Handle handle)
{
    if (!pollingEnabled_ || !connected(fguid)) {
        // Cancels the handle this loop runs under, so `runLoop` ends after this step.
        stop(fguid);
        co_return true;
    }
    // A failed poll cancels just the statistics loop. The watched mark, the last reading and a
    // waiting update stay, so the next count of one or more restarts the loop and compares with
    // the old reading.
    const bool ok = co_await pollOnce(fguid, handle, &DeviceState::watcherPollInFlight, "watcher",
                                      &WatchListService::fetchWatcherCount, &WatchListService::handleWatcherCount);
    // Without a count the device's readings are not known to be wanted.
    if (!ok)
        cancelPoolStatsTask(fguid);
    co_return ok;
}

QCoro::Task<std::expected<int64_t, std::string>> WatchListService::fetchWatcherCount(std::string fguid)
{
    // Asked for on each poll, so that a token is refreshed when needed and a sign-out shows up as
    // a failed poll.
    auto user = co_await signedIn(dataSource_);
    if (!user)
        co_return std::unexpected(std::move(user.error()));
    auto metrics = co_await user->manager->api().client().retrieveMetrics(fguid, user->account.orgId());
    if (!metrics)
        co_return std::unexpected(errorText(metrics.error()));
    co_return metrics->watchers;
}

void WatchListService::handleWatcherCount(int64_t count, const std::string& fguid)
{
    if (auto* s = state(fguid))
        s->watcherPollInFlight = false;
    if (!connected(fguid)) {
        stop(fguid);
        return;
    }
    auto* s = state(fguid);
    if (count < 1) {
        if (s)
            s->isWatched = false;
        stopPoolStatsPolling(fguid);
        return;
    }
    if (!s)
        return;
    // Only the change from unwatched to watched lifts the inactivity stop. With counts 2, 3, 0, 1,
    // a loop stopped for inactivity after the 2 stays stopped at the 3 and starts again at the 1.
    if (!s->isWatched)
        s->poolStatsPollingStoppedForInactivity = false;
    s->isWatched = true;
    startPoolStatsPolling(fguid);
}

void WatchListService::startPoolStatsPolling(const std::string& fguid)
{
    auto* s = state(fguid);
    // Reached on every poll that finds watchers, so a running loop or one stopped for inactivity
    // is the usual case here.
    if (!s || s->poolStatsTask || s->poolStatsPollingStoppedForInactivity)
        return;
    s->poolStatsTask = std::make_shared<TaskHandle>();
    runLoop(weak_from_this(), fguid, s->poolStatsTask, Loop::poolStats);
    log("Started watchlist pool stats polling for " + fguid);
}

QCoro::Task<bool> WatchListService::pollPoolStats(std::string fguid, Handle handle)
{
    auto* s = state(fguid);
    if (!pollingEnabled_ || !connected(fguid) || !s || !s->isWatched) {
        stopPoolStatsPolling(fguid);
        co_return true;
    }
    co_return co_await pollOnce(fguid, handle, &DeviceState::poolStatsPollInFlight, "pool stats",
                                &WatchListService::getPoolStats, &WatchListService::handlePoolStats);
}

void WatchListService::stopPoolStatsPolling(const std::string& fguid)
{
    // The full stop: loop, waiting update, readings and inactivity mark all go. With no last
    // reading, the first one after a restart is again a mere baseline.
    cancelPoolStatsTask(fguid);
    cancelPendingUpdates(fguid);
    if (auto* s = state(fguid)) {
        s->lastPoolStats.reset();
        s->lastReadWriteActivityAt.reset();
        s->poolStatsPollingStoppedForInactivity = false;
    }
}

void WatchListService::cancelPoolStatsTask(const std::string& fguid)
{
    auto* s = state(fguid);
    if (!s)
        return;
    cancelTask(s->poolStatsTask);
    s->poolStatsPollInFlight = false;
}

void WatchListService::stopPoolStatsPollingForInactivity(const std::string& fguid)
{
    // The mark keeps the next watcher poll from starting the loop again. Unlike
    // `stopPoolStatsPolling`, this leaves a waiting update to the sender, so a change found in the
    // same step is still delivered.
    if (auto* s = state(fguid))
        s->poolStatsPollingStoppedForInactivity = true;
    cancelPoolStatsTask(fguid);
    if (auto* s = state(fguid)) {
        s->lastPoolStats.reset();
        s->lastReadWriteActivityAt.reset();
    }
    log("Stopped watchlist pool stats polling for " + fguid + " after two minutes without read/write activity");
}

int64_t WatchListService::retryDelay(int failures) const
{
    if (failures < 1)
        return pollInterval_;
    // With a poll interval of 10 and 3 failures, `d` goes 20, 40, 80, the jitter is at most 16
    // either way, and the wait is 64 to 96 s. After 10 failures `d` is held at 900 and the wait is
    // 720 to 900 s, as the upper half of the jitter is cut off.
    int64_t d = pollInterval_;
    for (int i = 0; i < std::min(failures, kMaxFailures); ++i) {
        if (d > maxRetryDelay - 1)
            break;
        d = std::min<int64_t>(2 * d, maxRetryDelay);
    }
    // At least 1, so that short waits are spread too: `d` = 2 gives 1 to 3 s.
    const int64_t j = std::max<int64_t>(d / 5, 1);
    const int64_t r = draw_(-j, j);
    // The lower bound matters for long intervals: at 800, one failure gives `d` = 900, and a draw
    // of -180 would give 720, which is raised to 800.
    return std::min<int64_t>(maxRetryDelay, std::max<int64_t>(pollInterval_, d + r));
}

QCoro::Task<std::expected<LogPoolStats, std::string>> WatchListService::getPoolStats(std::string fguid)
{
    // Counted here as well as in the loop, because this method can be called directly and `quiet`
    // has to cover that read too.
    ++runningTasks_;
    auto source = dataSource_;
    // Built before the await, not inside it: g++ 12 destroys a lambda made within an await
    // expression twice.
    CompletionAwaiter<std::optional<std::vector<uint8_t>>> read(
        "pool statistics read", [source, fguid, lid = poolStatsLog_.lid](auto done) {
            source->getLogPageForDevice(fguid, lid, std::move(done));
        });
    auto page = co_await read;
    --runningTasks_;
    if (!page)
        co_return std::unexpected(page.error().localizedDescription());
    // A read that succeeds without a page and one with an empty page are the same failure; neither
    // reaches the decoder.
    if (!*page || (*page)->empty())
        co_return std::unexpected(WatchListServiceError::poolStatsUnavailable().localizedDescription());
    const auto& bytes = **page;
    auto decoded = json::decode<LogPoolStats>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!decoded)
        co_return std::unexpected(decoded.error().describe());
    co_return *decoded;
}

void WatchListService::handlePoolStats(const LogPoolStats& stats, const std::string& fguid)
{
    if (auto* s = state(fguid))
        s->poolStatsPollInFlight = false;
    auto* s = state(fguid);
    if (!connected(fguid) || !s || !s->isWatched) {
        stopPoolStatsPolling(fguid);
        return;
    }
    const auto now = clock_->wallNow();
    // The first reading is a baseline: it is not sent, and the inactivity time counts from it.
    if (!s->lastPoolStats) {
        s->lastPoolStats = stats;
        s->lastReadWriteActivityAt = now;
        return;
    }
    const LogPoolStats previous = *s->lastPoolStats;
    // Activity looks at the read and write counters alone, while a difference anywhere in the
    // reading is sent. A device can thus send updates and still run into the inactivity stop.
    const bool activity = readWriteMoved(previous, stats);
    if (activity || !s->lastReadWriteActivityAt)
        s->lastReadWriteActivityAt = now;
    if (!(stats == previous))
        enqueuePoolStatsUpdate(stats, fguid);
    s = state(fguid);
    if (!s)
        return;
    // With an interval of 120 s and the last movement at 12:00:00, an unmoved reading at 12:02:00
    // stops the loop, since exactly 120 counts. The return skips the store below, which would undo
    // the clearing of the last reading.
    if (!activity && s->lastReadWriteActivityAt &&
        std::chrono::duration<double>(now - *s->lastReadWriteActivityAt).count() >= poolStatsInactivityInterval_) {
        stopPoolStatsPollingForInactivity(fguid);
        return;
    }
    s->lastPoolStats = stats;
}

void WatchListService::enqueuePoolStatsUpdate(const LogPoolStats& stats, const std::string& fguid)
{
    auto* s = state(fguid);
    if (!s)
        return;
    // Replaces a reading that still waits. If B and then C arrive while A is being sent, C is sent
    // next and B never is.
    s->pendingUpdate = stats;
    startUpdateTaskIfNeeded(fguid);
}

void WatchListService::startUpdateTaskIfNeeded(const std::string& fguid)
{
    auto* s = state(fguid);
    // One sender per device. A running one picks up the new reading in its own loop.
    if (!s || s->updateTask)
        return;
    s->updateTask = std::make_shared<TaskHandle>();
    runSender(weak_from_this(), fguid, s->updateTask);
}

QCoro::Task<void> WatchListService::runSender(std::weak_ptr<WatchListService> weak, std::string fguid, Handle handle)
{
    co_await MainHop{};
    auto self = weak.lock();
    if (!self)
        co_return;
    ++self->runningTasks_;
    co_await self->sendPendingUpdates(fguid, handle);
    --self->runningTasks_;
}

QCoro::Task<void> WatchListService::sendPendingUpdates(std::string fguid, Handle handle)
{
    int failures = 0;
    // Evaluated afresh before each send, because the awaits in between let the device be
    // disconnected, unwatched or signed out.
    const auto mayGoOn = [&] {
        auto* s = state(fguid);
        return !handle->cancelled && pollingEnabled_ && connected(fguid) && s && s->isWatched && s->pendingUpdate;
    };
    while (mayGoOn()) {
        auto* s = state(fguid);
        // The slot is emptied before the send, so a reading that arrives meanwhile is kept apart
        // from the one under way.
        LogPoolStats reading = *s->pendingUpdate;
        s->pendingUpdate.reset();
        auto sent = co_await sendPoolStatsUpdate(reading, fguid, handle);
        if (sent && !handle->cancelled) {
            failures = 0;
            continue;
        }
        if (handle->cancelled)
            break;
        // The failed reading goes back only if no newer one has taken the slot; otherwise the
        // newer one is sent after the wait.
        if (auto* again = state(fguid); again && !again->pendingUpdate)
            again->pendingUpdate = reading;
        failures = std::min(failures + 1, kMaxFailures);
        log("Watchlist update send failed for " + fguid + ": " + sent.error());
        co_await sleep(fguid, "update", failures, handle);
        if (handle->cancelled)
            break;
    }
    if (auto* s = state(fguid)) {
        // While this task was ending its handle still held the slot, so a reading queued in that
        // time could not start a sender. Once the slot is free, the test below starts one for it.
        if (s->updateTask == handle)
            s->updateTask.reset();
        if (pollingEnabled_ && connected(fguid) && s->isWatched && s->pendingUpdate)
            startUpdateTaskIfNeeded(fguid);
    }
    // If the device was disconnected during the send, this is where its record finally goes.
    removeDeviceStateIfIdle(fguid);
}

QCoro::Task<std::expected<void, std::string>> WatchListService::sendPoolStatsUpdate(LogPoolStats stats, std::string fguid,
                                                                                     Handle handle)
{
    auto user = co_await signedIn(dataSource_);
    if (!user)
        co_return std::unexpected(std::move(user.error()));
    auto client = std::make_shared<QuivenWebSocketClient>();
    if (channelTimeout_)
        client->setTimeoutInterval(*channelTimeout_);
    client->updateAccessToken(user->account.accessToken());
    auto opened = co_await client->sendWatchlistUpdates(fguid, user->account.orgId());
    if (!opened)
        co_return std::unexpected(describe(opened.error()));
    QuivenWebSocketConnection connection = *opened;
    // Starts out as success; the branches below only ever put an error in. Whichever applies,
    // control reaches the close, so an opened channel is closed even when the update was cancelled
    // or could not be built.
    std::expected<void, std::string> result;
    if (handle->cancelled) {
        result = std::unexpected(std::string("The update was cancelled."));
    } else if (auto record = makePoolStatsUpdate(fguid, stats); !record) {
        result = std::unexpected(record.error());
    } else if (auto sent = co_await connection.sendWatchlistUpdatePayload(*record); !sent) {
        result = std::unexpected(describe(sent.error()));
    }
    connection.close(QuivenWebSocketConnection::kNormalClosure, std::nullopt);
    if (result)
        log("Sent watchlist pool stats update for " + fguid);
    co_return result;
}

void WatchListService::cancelPendingUpdates(const std::string& fguid)
{
    auto* s = state(fguid);
    if (!s)
        return;
    // Unlike `cancelTask`, the handle stays in the record, so no second sender can start beside
    // one that is still ending.
    s->pendingUpdate.reset();
    // The ending task clears its own handle.
    if (s->updateTask)
        s->updateTask->cancel();
}

std::expected<DCSMVorcastEvent, std::string> WatchListService::makePoolStatsUpdate(const std::string& fguid,
                                                                                   const LogPoolStats& stats) const
{
    std::string encoded;
    // An exception from encoding becomes an error text, which the sender treats like any failed
    // send: it logs, waits and tries again.
    try {
        encoded = json::encodeValue(stats).dump();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    // The reading passes through JSON text to get from the encoder's value type to the `JSONValue`
    // the event takes.
    auto reading = JSONValue::decode(std::string_view(encoded));
    if (!reading)
        return std::unexpected(reading.error().message);
    JSONValue::Object metadata;
    metadata.emplace(poolStatsLogName().description(), std::move(*reading));
    DCSMVCData data(JSONValue(std::move(metadata)),
                    DCSMVCData::MetadataKeyAttributes{.flattenableDict = isStatsLogName(poolStatsLog_.name)});
    // The time is that of building the record, not of the reading, so a retry carries a later one.
    // It is cut down to whole microseconds: 1.2345678 s becomes 1.234567 s.
    VorcastEventFields fields{.deviceID = fguid,
                              .ts = std::chrono::floor<std::chrono::microseconds>(clock_->wallNow()),
                              .eventSubject = "qcsn_" + fguid};
    return DCSMVorcastEvent(std::move(fields), std::move(data));
}

}  // namespace quiven
