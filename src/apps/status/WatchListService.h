// The status application's watch-list service as the delegate drives it: told the connected
// devices and whether polling may run (the user is signed in), and stopped at termination. It
// keeps what it was told on the main thread. Its intervals and the delay rule its loops share
// (doubling back-off with jitter, bounded by maxRetryDelay) are fixed here.
#pragma once

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logpages/ControllerLog.h"
#include "telemetry/senders/Vorcast.h"

namespace quiven {

class DriverClient;

// What a pool-statistics read can fail with besides the driver's own errors; all values equal.
class WatchListServiceError {
public:
    enum class Code { poolStatsUnavailable };
    static WatchListServiceError poolStatsUnavailable() { return {}; }
    Code code() const { return Code::poolStatsUnavailable; }
    std::string localizedDescription() const { return "Pool statistics are unavailable."; }
    bool operator==(const WatchListServiceError&) const { return true; }
};

class WatchListService {
public:
    // A uniformly drawn integer of the closed range [low, high]: the jitter of the retry delay.
    using Draw = std::function<int64_t(int64_t low, int64_t high)>;
    static constexpr int64_t maxRetryDelay = 900;
    static constexpr int kMaxFailures = 10;

    // Values below 1 become 1. The draw defaults to the system's random generator.
    WatchListService(std::shared_ptr<DriverClient> dataSource, int64_t pollInterval, int64_t poolStatsInactivityInterval,
                     Draw draw = {});

    QCoro::Task<void> setConnectedDevices(std::vector<std::string> devices);
    QCoro::Task<void> setPollingEnabled(bool enabled);
    QCoro::Task<void> stopAll();

    const std::vector<std::string>& connectedDevices() const { return devices_; }
    bool pollingEnabled() const { return polling_; }
    bool stopped() const { return stopped_; }
    int64_t pollInterval() const { return pollInterval_; }
    double poolStatsInactivityInterval() const { return poolStatsInactivityInterval_; }
    // The catalogue's pool statistics page (201, "pool_stats") and the name its readings go under.
    const ControllerLog& poolStatsLog() const { return poolStatsLog_; }
    VorcastLogName poolStatsLogName() const { return {VorcastLogName::qvnLog(), poolStatsLog_.name}; }

    // The wait before the next attempt after this many failures in a row: pollInterval after
    // none (no draw), doubled per failure up to maxRetryDelay with a jitter of a fifth either
    // way, never below pollInterval nor above maxRetryDelay.
    int64_t retryDelay(int failures) const;

private:
    std::shared_ptr<DriverClient> dataSource_;
    int64_t pollInterval_;
    double poolStatsInactivityInterval_;
    ControllerLog poolStatsLog_;
    Draw draw_;
    std::vector<std::string> devices_;
    bool polling_ = false;
    bool stopped_ = false;
};

}  // namespace quiven
