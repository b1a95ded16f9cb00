#include "apps/status/WatchListService.h"

namespace quiven {

WatchListService::WatchListService(std::shared_ptr<DriverClient> dataSource, double pollInterval,
                                   double poolStatsInactivityInterval)
    : dataSource_(std::move(dataSource)), pollInterval_(pollInterval), poolStatsInactivityInterval_(poolStatsInactivityInterval)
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

}  // namespace quiven
