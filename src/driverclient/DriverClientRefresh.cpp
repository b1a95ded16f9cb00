// The refresh queue: state and fault requests, run strictly one at a time on the driver queue,
// in the order they were queued, each pass with every page read of its devices in flight
// together. A pass that has not ended within the refresh time-out is given up as failed, so
// that a page read that never answers cannot hold every later request back; what such a read
// brings afterwards no longer touches the pass.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "driverclient/OperationFrame.h"
#include "foundation/host/AppLog.h"
#include "platform/defaults/Defaults.h"

#include <fmt/format.h>

namespace quiven {

using platform::dispatch::Group;
using Error = std::optional<LocalizedError>;

namespace {

constexpr std::chrono::milliseconds kDefaultRefreshTimeout = std::chrono::seconds(120);

// What a failed pass reports; which step failed is only logged.
LocalizedError passFailed() { return LocalizedError(DriverError::connectionError(7, 5)); }


// One pass's shared bookkeeping: the group its reads enter and leave, and whether one failed.
struct Pass {
    Group group;
    bool failed = false;

    // Notes a read's outcome: a failure sets the flag, after its line when there is one.
    void record(const char* line, const Error& error)
    {
        if (!error)
            return;
        if (line)
            appLog().log(fmt::format(fmt::runtime(line), error->localizedDescription()));
        failed = true;
    }
};

// Enters the pass's group; the completion records the outcome and leaves it.
ErrorCompletion step(const std::shared_ptr<Pass>& pass, const char* line = nullptr)
{
    pass->group.enter();
    return [pass, line](Error error) {
        pass->record(line, error);
        pass->group.leave();
    };
}

// The request a pass serves, until the pass has finished or been given up; whichever comes
// first ends it, the other finds it ended.
struct RunningRequest {
    std::optional<DriverRefreshState> request;
};

}  // namespace

std::chrono::milliseconds DriverClient::refreshTimeout()
{
    auto value = platform::defaults::Defaults::standard().object("quivenRefreshTimeout");
    double seconds = 0;
    if (value && value->integer())
        seconds = double(*value->integer());
    else if (value && value->real())
        seconds = *value->real();
    if (!(seconds > 0) || seconds > 86400.0 * 365)
        return kDefaultRefreshTimeout;
    return std::chrono::milliseconds(std::max<int64_t>(1, int64_t(seconds * 1000)));
}

bool DriverClient::refreshPending() const
{
    notificationQueue_.assertCurrent();
    return refreshPending_;
}

const std::deque<DriverRefreshState>& DriverClient::refreshRequests() const
{
    notificationQueue_.assertCurrent();
    return refreshRequests_;
}

std::shared_ptr<DeviceClient> DriverClient::runningDevice(const std::string& fguid) const
{
    for (const auto& [key, device] : connectedDevicesPrivate_)
        if (device->deviceFGUID() == fguid && device->runningPort())
            return device;
    return nullptr;
}

std::vector<std::shared_ptr<DeviceClient>> DriverClient::runningDevices() const
{
    std::vector<std::shared_ptr<DeviceClient>> devices;
    for (const auto& [fguid, device] : connectedDevicesPrivate_)
        if (device->runningPort())
            devices.push_back(device);
    return devices;
}

void DriverClient::enqueueRefresh(const std::optional<std::string>& fguid, bool fast, ErrorCompletion completion)
{
    notificationQueue_.assertCurrent();
    if (!shouldNotify_ && !completion)
        return;
    std::vector<std::shared_ptr<DeviceClient>> devices;
    auto it = fguid ? connectedDevicesPrivate_.find(*fguid) : connectedDevicesPrivate_.end();
    if (it != connectedDevicesPrivate_.end())
        devices.push_back(it->second);
    else
        devices = runningDevices();
    refreshRequests_.push_back({std::move(devices), DriverRefreshType::logs, fast, std::move(completion)});
    if (!installingNotifications_)
        processRefresh();
}

void DriverClient::enqueueRefreshFaults(const std::string& fguid, ErrorCompletion completion)
{
    notificationQueue_.assertNotCurrent();
    notificationQueue_.async([weak = handle_, fguid, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) {
            completion(std::nullopt);
            return;
        }
        auto device = self->runningDevice(fguid);
        if (!device) {
            completion(std::nullopt);
            return;
        }
        self->refreshRequests_.push_back({{std::move(device)}, DriverRefreshType::faults, false, std::move(completion)});
        self->processRefresh();
    });
}

void DriverClient::processRefresh()
{
    notificationQueue_.assertCurrent();
    if (refreshPending_ || refreshRequests_.empty())
        return;
    auto running = std::make_shared<RunningRequest>();
    running->request = std::move(refreshRequests_.front());
    refreshRequests_.pop_front();
    refreshPending_ = true;
    const DriverRefreshState& request = *running->request;

    // Ends the request once; the pass's own end and its time-out race for it.
    auto finish = [weak = handle_](const std::shared_ptr<RunningRequest>& r, Error error) {
        if (!r->request)
            return;
        DriverRefreshState ended = std::move(*r->request);
        r->request.reset();
        if (auto self = weak.lock())
            self->refreshDone(ended, std::move(error));
        else if (ended.completion)
            ended.completion(std::move(error));
    };
    const bool logs = request.type == DriverRefreshType::logs;
    const bool fast = request.fast;
    notificationQueue_.asyncAfter(refreshTimeout(), [finish, weak = std::weak_ptr<RunningRequest>(running), logs,
                                                     fast, client = handle_] {
        auto r = weak.lock();
        if (!r || !r->request)
            return;
        // Given up as a failed pass; what the steps that came stored stays, as after any failure.
        // A fault pass reports its failures only in the log.
        appLog().log(logs ? "refreshState() timed out" : "refreshFaults() timed out");
        auto self = client.lock();
        if (logs && !fast && self && self->shouldNotify_)
            self->notify(DriverChange::refresh);
        finish(r, logs ? Error(passFailed()) : std::nullopt);
    });
    auto passDone = [finish, running](Error error) { finish(running, std::move(error)); };
    // A pass that was given up ends without a word.
    auto live = [weak = std::weak_ptr<RunningRequest>(running)] {
        auto r = weak.lock();
        return r && r->request;
    };
    if (logs)
        refreshState(request.devices, request.fast, std::move(passDone), std::move(live));
    else
        refreshFaults(request.devices.front()->deviceFGUID(), std::move(passDone));
}

void DriverClient::refreshState(const std::vector<std::shared_ptr<DeviceClient>>& devices, bool fast,
                                ErrorCompletion completion, std::function<bool()> live)
{
    auto pass = std::make_shared<Pass>();
    for (const auto& device : devices) {
        device->refreshFWInfo(step(pass, "refreshState() getFWInfo failed: {}"));
        device->refreshHWConf(step(pass, "refreshState() getHWConf failed: {}"));
        device->refreshNSInfo(step(pass, "refreshState() getNSInfo failed: {}"));
        device->refreshSpaceInfo(step(pass, "refreshState() getSpaceInfo failed: {}"));
        // The port pages and the host's fault checks after them share one entry.
        pass->group.enter();
        device->refreshPortInfo([pass, fast, device = std::weak_ptr<DeviceClient>(device)](Error error) {
            pass->record("refreshState() getPortInfo failed: {}", error);
            auto self = device.lock();
            if (fast || !self) {
                pass->group.leave();
                return;
            }
            self->checkForAppFaults([pass](Error error) {
                pass->record("refreshState() getAppDetectedFaults failed: {}", error);
                pass->group.leave();
            });
        });
        device->refreshThermInfo(step(pass, "refreshState() getThermInfo failed: {}"));
        device->refreshFaults(step(pass, "refreshState() getFaults failed: {}"));
        device->refreshFRUs(step(pass, "refreshState() getFRUs failed: {}"));
        // Judged by the firmware record cached before this pass: the one asked for above has
        // not come yet.
        if (device->deviceType() == DeviceType::tessuk) {
            device->refreshBLEInfo(step(pass, "refreshState() getBLEInfo failed: {}"));
            device->refreshProjectLog(step(pass, "refreshState() getProjectLog failed: {}"));
        }
    }
    pass->group.notify(notificationQueue_, [weak = handle_, pass, fast, completion = std::move(completion),
                                            live = std::move(live)] {
        if (live && !live())
            return;
        auto self = weak.lock();
        if (!self) {
            if (completion)
                completion(LocalizedError(DriverError::driverObjectDNE));
            return;
        }
        if (!fast && self->shouldNotify_)
            self->notify(DriverChange::refresh);
        if (completion)
            completion(pass->failed ? Error(passFailed()) : std::nullopt);
    });
}

void DriverClient::refreshFaults(const std::string& fguid, ErrorCompletion completion)
{
    notificationQueue_.assertCurrent();
    auto device = runningDevice(fguid);
    if (!device) {
        completion(std::nullopt);
        return;
    }
    auto pass = std::make_shared<Pass>();
    pass->group.enter();
    device->refreshPortInfo([pass, device = std::weak_ptr<DeviceClient>(device)](Error error) {
        if (error)
            appLog().log("refreshFaults() getPortInfo failed: " + error->localizedDescription());
        auto self = device.lock();
        if (!self) {
            pass->group.leave();
            return;
        }
        self->checkForAppFaults([pass](Error error) {
            if (error)
                appLog().log("refreshFaults() getAppDetectedFaults failed: " + error->localizedDescription());
            pass->group.leave();
        });
    });
    device->refreshFaults(step(pass, "refreshFaults() getDeviceDetectedFaults failed: {}"));
    pass->group.notify(notificationQueue_, [completion = std::move(completion)] { completion(std::nullopt); });
}

void DriverClient::refreshDone(const DriverRefreshState& request, std::optional<LocalizedError> error)
{
    notificationQueue_.assertCurrent();
    if (request.completion)
        request.completion(std::move(error));
    refreshPending_ = false;
    // In a later turn: the next request never starts inside the previous one's completion.
    notificationQueue_.async([weak = handle_] {
        if (auto self = weak.lock())
            self->processRefresh();
    });
}

void DriverClient::dropRefreshRequests()
{
    notificationQueue_.assertCurrent();
    std::deque<DriverRefreshState> waiting = std::move(refreshRequests_);
    refreshRequests_.clear();
    for (auto& request : waiting)
        if (request.completion)
            request.completion(LocalizedError(DriverError::driverObjectDNE));
}

void DriverClient::refresh(const std::optional<std::string>& fguid, bool fast, bool rescan, ErrorCompletion completion)
{
    notificationQueue_.async([weak = handle_, fguid, fast, rescan, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) {
            appLog().log("refresh: no driver object");
            completion(LocalizedError(DriverError::driverObjectDNE));
            return;
        }
        auto refreshed = std::make_shared<Pass>();
        self->enqueueRefresh(fguid, fast, step(refreshed));
        refreshed->group.notify(self->notificationQueue_, [weak, refreshed, rescan, completion] {
            auto self = weak.lock();
            if (!self) {
                completion(LocalizedError(DriverError::driverObjectDNE));
                return;
            }
            if (!rescan) {
                completion(refreshed->failed ? Error(passFailed()) : std::nullopt);
                return;
            }
            auto imported = std::make_shared<Pass>();
            for (const auto& device : self->runningDevices())
                device->importAll(step(imported));
            imported->group.notify(self->notificationQueue_, [refreshed, imported, completion] {
                completion(refreshed->failed || imported->failed ? Error(passFailed()) : std::nullopt);
            });
        });
    });
}

Awaited<void> DriverClient::refreshDevices(const std::optional<std::string>& fguid, bool fast, bool rescan)
{
    return OperationFrame::awaitable<void>("refreshDevices(fguid:fast:rescan:)",
                                           [weak = handle_, fguid, fast, rescan](ErrorCompletion done) {
                                               auto self = weak.lock();
                                               if (!self) {
                                                   appLog().log("refresh: no driver object");
                                                   done(LocalizedError(DriverError::driverObjectDNE));
                                                   return;
                                               }
                                               self->refresh(fguid, fast, rescan, std::move(done));
                                           });
}

}  // namespace quiven
