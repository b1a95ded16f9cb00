#include "apps/status/WatchListService.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace quiven {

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

int64_t systemDraw(int64_t low, int64_t high)
{
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_int_distribution<int64_t>(low, high)(engine);
}

}  // namespace

WatchListService::WatchListService(std::shared_ptr<DriverClient> dataSource, int64_t pollInterval,
                                   int64_t poolStatsInactivityInterval, Draw draw)
    : dataSource_(std::move(dataSource)),
      pollInterval_(std::max<int64_t>(1, pollInterval)),
      poolStatsInactivityInterval_(static_cast<double>(std::max<int64_t>(1, poolStatsInactivityInterval))),
      poolStatsLog_(poolStatsEntry()),
      draw_(draw ? std::move(draw) : Draw(systemDraw))
{
}

QCoro::Task<void> WatchListService::setConnectedDevices(std::vector<std::string> devices)
{
    devices_ = std::move(devices);
    co_return;
}

QCoro::Task<void> WatchListService::setPollingEnabled(bool enabled)
{
    polling_ = enabled;
    co_return;
}

QCoro::Task<void> WatchListService::stopAll()
{
    stopped_ = true;
    polling_ = false;
    co_return;
}

int64_t WatchListService::retryDelay(int failures) const
{
    if (failures < 1)
        return pollInterval_;
    int64_t d = pollInterval_;
    for (int i = 0; i < std::min(failures, kMaxFailures); ++i) {
        if (d > maxRetryDelay - 1)
            break;
        d = std::min<int64_t>(2 * d, maxRetryDelay);
    }
    const int64_t j = std::max<int64_t>(d / 5, 1);
    const int64_t r = draw_(-j, j);
    return std::min<int64_t>(maxRetryDelay, std::max<int64_t>(pollInterval_, d + r));
}

}  // namespace quiven
