// The status application's watch-list service: for every connected device, while a user is
// signed in, a loop asks the cloud how many watchers the device has; while it has one or more, a
// second loop reads the device's pool statistics once per poll period and sends every changed
// reading over a fresh update channel, one reading waiting at a time.
//
// The service lives on the Qt main thread and every operation runs there, one step at a time;
// the loops and the sender are tasks that enter it for each step and sleep outside it on the
// continuous clock of its time source (a manual one in tests), so that sleeping and asleep
// machines are counted alike. The loops hold the service weakly until they start.
#pragma once

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logpages/ControllerLog.h"
#include "logpages/LogPoolStats.h"
#include "telemetry/senders/Vorcast.h"

namespace platform::dispatch {
class TimeSource;
}

namespace quiven {

class DriverClient;
class DCSMVorcastEvent;

// What a pool-statistics read can fail with besides the driver's own errors.
class WatchListServiceError {
public:
    enum class Code { poolStatsUnavailable };
    static WatchListServiceError poolStatsUnavailable() { return {}; }
    Code code() const { return Code::poolStatsUnavailable; }
    std::string localizedDescription() const { return "Pool statistics are unavailable."; }
    bool operator==(const WatchListServiceError&) const { return true; }
};

class WatchListService : public std::enable_shared_from_this<WatchListService> {
public:
    // A uniformly drawn integer of the closed range [low, high]; the jitter of the retry delay.
    using Draw = std::function<int64_t(int64_t low, int64_t high)>;
    static constexpr int64_t maxRetryDelay = 900;
    static constexpr int kMaxFailures = 10;

    // A background task's mark: cancelling it wakes the task's sleep; the task ends at its next
    // test. All on the main thread.
    struct TaskHandle {
        bool cancelled = false;
        std::function<void()> wake;
        void cancel();
    };
    using Handle = std::shared_ptr<TaskHandle>;

    struct DeviceState {
        Handle watcherTask;
        Handle poolStatsTask;
        Handle updateTask;
        bool isWatched = false;
        std::optional<LogPoolStats> lastPoolStats;
        std::optional<std::chrono::system_clock::time_point> lastReadWriteActivityAt;
        std::optional<LogPoolStats> pendingUpdate;
        bool watcherPollInFlight = false;
        bool poolStatsPollInFlight = false;
        bool poolStatsPollingStoppedForInactivity = false;
    };

    // Polling disabled, nothing started. Values below 1 become 1. The clock defaults to the
    // machine's, the draw to the system's random generator.
    WatchListService(std::shared_ptr<DriverClient> dataSource, int64_t pollInterval, int64_t poolStatsInactivityInterval,
                     std::shared_ptr<const platform::dispatch::TimeSource> clock = nullptr, Draw draw = {});
    ~WatchListService();
    WatchListService(const WatchListService&) = delete;
    WatchListService& operator=(const WatchListService&) = delete;

    QCoro::Task<void> setConnectedDevices(std::vector<std::string> devices);
    QCoro::Task<void> setPollingEnabled(bool enabled);
    QCoro::Task<void> stopAll();

    // The connected devices in the order first given, each once.
    const std::vector<std::string>& connectedDevices() const { return connectedOrder_; }
    bool pollingEnabled() const { return pollingEnabled_; }
    bool stopped() const { return stopped_; }
    int64_t pollInterval() const { return pollInterval_; }
    double poolStatsInactivityInterval() const { return poolStatsInactivityInterval_; }
    const ControllerLog& poolStatsLog() const { return poolStatsLog_; }
    VorcastLogName poolStatsLogName() const { return {VorcastLogName::qvnLog(), poolStatsLog_.name}; }
    // The record of a device, none without one.
    std::optional<DeviceState> deviceState(const std::string& fguid) const;
    size_t deviceCount() const { return devices_.size(); }
    // No task of the service is running and no request or read is out: what a test waits for
    // before it ends.
    bool quiet() const { return runningTasks_ == 0; }
    // Tasks waiting on the clock between their steps.
    int sleepingTasks() const { return sleepingTasks_; }

    // Each wait a loop or the sender chooses, as it begins to sleep: which task, the failure
    // count behind it and its length in seconds.
    struct Wait {
        std::string fguid;
        std::string task;  // "watcher", "poolStats" or "update"
        int failures;
        int64_t seconds;
    };
    void setWaitObserver(std::function<void(const Wait&)> observer) { waitObserver_ = std::move(observer); }
    // How long each delivery's channel may take to open (the client's own bound unless set).
    void setChannelTimeout(std::chrono::milliseconds timeout) { channelTimeout_ = timeout; }

    // The wait before the next poll after this many failures in a row: pollInterval after none,
    // doubled per failure up to maxRetryDelay, with a jitter of a fifth, never below pollInterval.
    int64_t retryDelay(int failures) const;
    // One read of the pool statistics page.
    QCoro::Task<std::expected<LogPoolStats, std::string>> getPoolStats(std::string fguid);
    // What one reading means; the pool-statistics loop's step calls it after a good read.
    void handlePoolStats(const LogPoolStats& stats, const std::string& fguid);
    // The update record of a reading, or why it cannot be made.
    std::expected<DCSMVorcastEvent, std::string> makePoolStatsUpdate(const std::string& fguid, const LogPoolStats& stats) const;

    void stop(const std::string& fguid);

private:
    enum class Loop { watcher, poolStats };

    DeviceState* state(const std::string& fguid);
    bool connected(const std::string& fguid) const { return connectedFguids_.count(fguid) != 0; }
    void removeDeviceStateIfIdle(const std::string& fguid);
    // Cancels and forgets a task, if there is one.
    static void cancelTask(Handle& task);
    void startWatcherPolling(const std::string& fguid);
    // One step of a loop whose own conditions hold: nothing while its last read is still out; a
    // read that ends under a cancelled handle is dropped; a failure is logged under the loop's
    // name and counts (false).
    template <class T, class Arg>
    QCoro::Task<bool> pollOnce(std::string fguid, Handle handle, bool DeviceState::*inFlight, const char* loopName,
                               QCoro::Task<std::expected<T, std::string>> (WatchListService::*read)(std::string),
                               void (WatchListService::*take)(Arg, const std::string&));
    QCoro::Task<bool> pollWatcher(std::string fguid, Handle handle);
    QCoro::Task<std::expected<int64_t, std::string>> fetchWatcherCount(std::string fguid);
    void handleWatcherCount(int64_t count, const std::string& fguid);
    void startPoolStatsPolling(const std::string& fguid);
    QCoro::Task<bool> pollPoolStats(std::string fguid, Handle handle);
    void stopPoolStatsPolling(const std::string& fguid);
    void cancelPoolStatsTask(const std::string& fguid);
    void stopPoolStatsPollingForInactivity(const std::string& fguid);

    void enqueuePoolStatsUpdate(const LogPoolStats& stats, const std::string& fguid);
    void startUpdateTaskIfNeeded(const std::string& fguid);
    QCoro::Task<void> sendPendingUpdates(std::string fguid, Handle handle);
    QCoro::Task<std::expected<void, std::string>> sendPoolStatsUpdate(LogPoolStats stats, std::string fguid, Handle handle);
    void cancelPendingUpdates(const std::string& fguid);

    static QCoro::Task<void> runLoop(std::weak_ptr<WatchListService> weak, std::string fguid, Handle handle, Loop loop);
    static QCoro::Task<void> runSender(std::weak_ptr<WatchListService> weak, std::string fguid, Handle handle);
    // Sleeps this many seconds of continuous time, or until the handle is cancelled.
    QCoro::Task<void> sleep(std::string fguid, std::string task, int failures, Handle handle);
    void log(const std::string& text) const;

    std::shared_ptr<DriverClient> dataSource_;
    int64_t pollInterval_;
    double poolStatsInactivityInterval_;
    ControllerLog poolStatsLog_;
    std::map<std::string, DeviceState> devices_;
    std::set<std::string> connectedFguids_;
    std::vector<std::string> connectedOrder_;
    bool pollingEnabled_ = false;
    bool stopped_ = false;
    std::shared_ptr<const platform::dispatch::TimeSource> clock_;
    Draw draw_;
    int runningTasks_ = 0;
    int sleepingTasks_ = 0;
    std::function<void(const Wait&)> waitObserver_;
    std::optional<std::chrono::milliseconds> channelTimeout_;
};

}  // namespace quiven
