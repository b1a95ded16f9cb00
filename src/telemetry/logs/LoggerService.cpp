#include "telemetry/logs/core/LoggerService.h"

#include "driverclient/DriverClient.h"
#include "foundation/alert/UserAlert.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/logger/Logger.h"
#include "platform/dispatch/Dispatch.h"

namespace quiven {

void LoggerService::setCapturerFactory(CapturerFactory factory) { capturerFactory_ = std::move(factory); }

void LoggerService::captureLogs(const std::string& fguid, const std::shared_ptr<DriverClient>& driverClient)
{
    if (!driverClient) {
        Logger::shared().logError("captureLogs: no driver client for " + fguid, LogCategory::default_);
        return;
    }
    const auto hwconf = driverClient->getHWConfForDevice(fguid);
    const auto fwinfo = driverClient->getFWInfoForDevice(fguid);
    askToCapture(deviceName(hwconf, fwinfo, fguid), fguid, driverClient);
}

void LoggerService::askToCapture(const std::string& deviceName, const std::string& fguid,
                                 std::shared_ptr<DriverClient> driverClient)
{
    if (!capturerFactory_) {
        Logger::shared().logError("captureLogs: no log capturer for " + fguid, LogCategory::default_);
        return;
    }
    std::shared_ptr<LogCapturer> capturer = capturerFactory_({deviceName, fguid, std::move(driverClient)});
    if (!capturer) {
        Logger::shared().logError("captureLogs: no log capturer for " + fguid, LogCategory::default_);
        return;
    }
    const auto capture = [capturer](bool sendToSupport) {
        return [capturer, sendToSupport] {
            platform::dispatch::Queue::main().async([capturer, sendToSupport] { capturer->captureLogs(sendToSupport); });
        };
    };
    UserAlert::Parameters alert;
    alert.title = L10n::text("ALERT_CAPTURE_LOGS_TITLE", "Capture Logs", "Title of the log capture question");
    alert.message = L10n::text("ALERT_CAPTURE_LOGS_MSG", "Diagnostic logs will be downloaded from device \u201c%@\u201c.",
                               "Log capture question; the device's name", {deviceName});
    alert.information = L10n::text("ALERT_CAPTURE_LOGS_MSG_QUESTION", "Send to quiven Support or save only to this computer?",
                                   "Log capture question, what to do with the logs");
    alert.firstButton.title = L10n::text("ALERT_CAPTURE_LOGS_VC_SUPPORT_TRANSMIT", "Send to Support", "Log capture button");
    alert.secondButton.title = L10n::text("ALERT_CAPTURE_LOGS_SAVE_ONLY", "Save to Computer", "Log capture button");
    alert.thirdButton.title = L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel button");
    alert.firstAction = capture(true);
    alert.secondAction = capture(false);
    UserAlert::show(std::move(alert));
}

}  // namespace quiven
