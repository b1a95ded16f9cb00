// The forced captures of the service: the driver client starts one after it renamed a device or
// created, renamed or deleted a container. For now a request is recorded and logged; the hook
// sees each one where it was made.
#include "telemetry/logs/LoggerService.h"

#include "logcapture/ForcedCaptures.h"

#include "foundation/host/AppLog.h"
#include "platform/oslog/Immortal.h"

#include <fmt/format.h>

namespace quiven {

LoggerService& LoggerService::shared()
{
    static platform::oslog::Immortal<LoggerService> service;
    // The driver client's forced captures reach the application's one service.
    [[maybe_unused]] static const bool receiving = [] {
        setForcedCaptureReceiver([](const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                    VorcastTrigger trigger) {
            service->captureForcedPeriodicLogs(fguid, std::move(driverClient), trigger);
        });
        return true;
    }();
    return *service;
}

void LoggerService::captureForcedPeriodicLogs(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                              VorcastTrigger trigger)
{
    ForcedCapture capture{fguid, std::move(driverClient), trigger, kForcedReason};
    appLog().log(fmt::format("captureForcedPeriodicLogs: {} capture of {} for {}", capture.reason, fguid,
                             rawValue(trigger)));
    ForcedCaptureHook hook;
    {
        std::lock_guard lock(hookMutex_);
        hook = forcedCaptureHook_;
    }
    if (hook)
        hook(capture);
    startUnattended(fguid, std::move(capture.driverClient), VorcastReason::forcedPeriodic, trigger, {});
}

void LoggerService::startUnattended(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                    VorcastReason reason, std::optional<VorcastTrigger> trigger,
                                    LogCapturer::Completion done)
{
    UnattendedStart start;
    {
        std::lock_guard lock(factoryMutex_);
        start = unattendedStart_;
    }
    if (start) {
        start(*this, fguid, std::move(driverClient), reason, trigger, std::move(done));
        return;
    }
    appLog().log(fmt::format("{} capture: no log capturer for {}", rawValue(reason), fguid));
    if (done)
        done({false, {}});
}

void LoggerService::setForcedCaptureHook(ForcedCaptureHook hook)
{
    std::lock_guard lock(hookMutex_);
    forcedCaptureHook_ = std::move(hook);
}

}  // namespace quiven
