// Periodic telemetry and device logs. The timer's handler runs on a background queue and reads
// only the driver client there; the sign-in check and the cloud requests run on the main thread,
// where the account manager and its API client live.
#include "apps/status/LoginAppDelegate.h"

#include "account/UserAccountManager.h"
#include "deviceaccount/identity/DeviceIdentity.h"
#include "deviceaccount/registration/CloudRequestError.h"
#include "cloud/api/QuivenAPI.h"
#include "driverclient/DriverClient.h"
#include "foundation/host/AppLog.h"
#include "json/Json.h"
#include "foundation/logs/LogExport.h"
#include "logpages/ControllerLog.h"
#include "logpages/LogHost.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/TimeSource.h"
#include "telemetryevents/VorcastTasks.h"
#include "telemetry/logs/LoggerService.h"
#include "eventqueue/VorcastError.h"
#include "telemetry/senders/Vorcast.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace quiven::status {

namespace {

using platform::dispatch::Queue;

constexpr uint8_t kFwinfoLid = 194;

// The device's cloud record read with its own token (the token goes with this one request, so
// two devices' requests never take each other's), then, with consent, its two telemetry logs.
QCoro::Task<void> sendWithConsent(std::shared_ptr<DriverClient> source, std::string fguid, std::string correlationID,
                                  std::string token)
{
    std::shared_ptr<UserAccountManager> manager = source->userAccountManager();
    if (!manager) {
        appLog().log("vorcastVersionsWithConsent: failed to retrieve device details for " + fguid + ": " +
                     VorcastError::noAccessToken().localizedDescription());
        co_return;
    }
    auto record = co_await manager->api().client().retrieveDevice(fguid, std::nullopt, std::move(token));
    if (!record) {
        appLog().log("vorcastVersionsWithConsent: failed to retrieve device details for " + fguid + ": " +
                     CloudRequestError::from(record.error()).localizedDescription());
        co_return;
    }
    if (!record->telemetryEnabled) {
        appLog().log("vorcastVersionsWithConsent: telemetry not enabled for " + fguid);
        co_return;
    }
    appLog().log("vorcastVersionsWithConsent: with correlationID " + correlationID);
    const Vorcast vorcast(LoginAppDelegate::vorcastHandler());

    // The host description has no dates and always encodes; its upload is not waited for.
    const VorcastLogName hostName{VorcastLogName::hostLog(), VorcastLogName::hostInfo()};
    vorcast.sendLogDataDeviceAuth(fguid, source, hostName, json::encode(LogHost::build()), correlationID,
                                  [hostName](std::optional<LocalizedError> error) {
                                      if (error)
                                          appLog().log("vorcastVersionsWithConsent: " + hostName.description() +
                                                       " failed to upload: " + error->localizedDescription());
                                  });

    const auto catalogue = ControllerLog::catalogue();
    const auto entry = std::find_if(catalogue.begin(), catalogue.end(),
                                    [](const ControllerLog& log) { return log.lid == kFwinfoLid; });
    if (entry == catalogue.end()) {
        appLog().log("vorcastVersionsWithConsent: fwinfo log not defined");
        co_return;
    }
    const ControllerLog log = *entry;
    source->getLogPageForDevice(
        fguid, kFwinfoLid,
        [source, fguid, correlationID, log](std::optional<std::vector<uint8_t>> bytes, std::optional<LocalizedError> error) {
            if (error) {
                appLog().log("vorcastVersionsWithConsent: failed to get fwinfo: " + error->localizedDescription());
                return;
            }
            if (!bytes || bytes->empty()) {
                appLog().log("vorcastVersionsWithConsent: failed to get fwinfo: no data");
                return;
            }
            auto data = logPageExportData(log, *bytes);
            if (!data)
                return;
            Vorcast(LoginAppDelegate::vorcastHandler())
                .sendLogDataDeviceAuth(fguid, source, {VorcastLogName::qvnLog(), log.name}, std::move(*data),
                                       correlationID, [name = log.name](std::optional<LocalizedError> error) {
                                           if (error)
                                               appLog().log("vorcastVersionsWithConsent: " + name +
                                                            " failed to upload: " + error->localizedDescription());
                                       });
        });
}

}  // namespace

std::shared_ptr<VorcastTaskInterface> LoginAppDelegate::vorcastHandler()
{
    return VorcastTasks::global().taskHandler().value_or(nullptr);
}

struct LoginAppDelegate::VorcastContext {
    std::shared_ptr<DriverClient> dataSource;
    std::shared_ptr<const platform::dispatch::TimeSource> clock;
    // Read on the main thread only.
    QPointer<LoginAppDelegate> delegate;
};

std::string LoginAppDelegate::periodicCorrelationID(const std::string& fguid, std::chrono::system_clock::time_point now)
{
    // Cut toward zero, as a whole number of seconds is.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return fguid + "_" + std::to_string(seconds) + "_PERIODIC_DEVICE";
}

void LoginAppDelegate::startVorcastTimer()
{
    const auto clock = options_.clock ? options_.clock : platform::dispatch::TimeSource::system();
    vorcastContext_ = std::make_shared<VorcastContext>(VorcastContext{dataSource_, clock, this});
    vorcastTimer_ = std::make_unique<platform::dispatch::Timer>(Queue::global(platform::dispatch::QoS::Background), clock);
    vorcastTimer_->setHandler([weak = std::weak_ptr<VorcastContext>(vorcastContext_)] {
        if (auto context = weak.lock())
            fireVorcast(context);
    });
    // Wall-clock deadlines: a run whose time passed while the machine slept happens on wake.
    vorcastTimer_->scheduleWall(clock->wallNow() + vorcastFirstDelay, vorcastInterval, std::chrono::seconds(0));
    vorcastTimer_->resume();
}

void LoginAppDelegate::vorcastTimerFired()
{
    if (vorcastContext_)
        Queue::global(platform::dispatch::QoS::Background).async([context = vorcastContext_] { fireVorcast(context); });
}

void LoginAppDelegate::fireVorcast(const std::shared_ptr<VorcastContext>& context)
{
    const std::shared_ptr<DriverClient>& source = context->dataSource;
    const std::vector<std::string> fguids = source->connectedDevices();
    // The sign-in check runs on the main thread and is not waited for.
    Queue::main().async([context] {
        [](std::shared_ptr<VorcastContext> context) -> QCoro::Task<void> {
            std::shared_ptr<UserAccountManager> manager = context->dataSource->userAccountManager();
            if (!manager)
                co_return;
            const auto account = co_await manager->refreshAccountIfNeeded();
            if (!account)
                appLog().log("vorcastTimer: no user access token: " + account.error().localizedDescription());
            if (context->delegate)
                context->delegate->setSignInNeeded(!account);
        }(context);
    });
    // The device work does not depend on the user's sign-in.
    for (const auto& fguid : fguids)
        LoggerService::shared().capturePeriodicLogs(fguid, source);
    for (const auto& fguid : fguids)
        vorcastVersionsWithConsent(source, fguid, periodicCorrelationID(fguid, context->clock->wallNow()));
}

void LoginAppDelegate::vorcastVersionsWithConsent(const std::shared_ptr<DriverClient>& dataSource,
                                                  const std::string& fguid, const std::string& correlationID)
{
    DeviceIdentity(fguid, dataSource)
        .getAccessToken([source = dataSource, fguid, correlationID](std::optional<std::string> token,
                                                                   std::optional<LocalizedError> error) {
            if (!token || error) {
                appLog().log("vorcastVersionsWithConsent: no device access token: " +
                             (error ? error->localizedDescription() : std::string()));
                return;
            }
            // The cloud client lives on the main thread: the request starts in a block posted there.
            Queue::main().async([source, fguid, correlationID, token = std::move(*token)] {
                sendWithConsent(source, fguid, correlationID, token);
            });
        });
}

}  // namespace quiven::status
