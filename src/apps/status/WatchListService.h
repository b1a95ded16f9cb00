// The status application's watch-list service as the delegate drives it: told the connected
// devices and whether polling may run (the user is signed in), and stopped at termination. It
// keeps what it was told on the main thread; the watchers that keep each device's cloud watch
// list supplied are started from these calls.
#pragma once

#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

class WatchListService {
public:
    WatchListService(std::shared_ptr<DriverClient> dataSource, double pollInterval, double poolStatsInactivityInterval);

    QCoro::Task<void> setConnectedDevices(std::vector<std::string> devices);
    QCoro::Task<void> setPollingEnabled(bool enabled);
    QCoro::Task<void> stopAll();

    const std::vector<std::string>& connectedDevices() const { return devices_; }
    bool pollingEnabled() const { return polling_; }
    bool stopped() const { return stopped_; }
    double pollInterval() const { return pollInterval_; }
    double poolStatsInactivityInterval() const { return poolStatsInactivityInterval_; }

private:
    std::shared_ptr<DriverClient> dataSource_;
    double pollInterval_;
    double poolStatsInactivityInterval_;
    std::vector<std::string> devices_;
    bool polling_ = false;
    bool stopped_ = false;
};

}  // namespace quiven
