/*
 * Starts captures of one device's logs, either unattended or after asking the user. An unattended
 * request carries its reason to the closure that setCapturerFactory installs, which reads the
 * device's records, has the factory make a capturer and calls the run method for that reason. A
 * user's capture reads the same records, then puts a question whose first two buttons start the
 * capture on the main queue. The factory and the closure are shared between threads under
 * factoryMutex_ and are set or cleared together.
 */
#include "telemetry/logs/LoggerService.h"

#include "driverclient/DriverClient.h"
#include "alert/UserAlert.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/logger/Logger.h"
#include "platform/dispatch/Dispatch.h"

namespace quiven {

namespace {

// The name of an unattended capture's entry point in its log lines.
const char* entryName(VorcastReason reason)
{
    switch (reason) {
    case VorcastReason::fault:
        return "captureFaultLogs";
    case VorcastReason::periodic:
        return "capturePeriodicLogs";
    // Leaves the switch for the last return, so a value outside the enumeration would get the
    // forced name too.
    case VorcastReason::forcedPeriodic:
        break;
    }
    return "captureForcedPeriodicLogs";
}

}  // namespace

void LoggerService::setCapturerFactory(CapturerFactory factory)
{
    std::lock_guard lock(factoryMutex_);
    // Must be read before the move, which leaves the state of `factory` unspecified.
    const bool installed = static_cast<bool>(factory);
    capturerFactory_ = std::move(factory);
    if (!installed) {
        // Without this closure startUnattended logs the request and reports it as not run.
        unattendedStart_ = {};
        return;
    }
    // Captures nothing and receives the service as an argument. It must run with factoryMutex_
    // released, because it calls capturerFactory(), which takes that same non-recursive mutex;
    // startUnattended therefore copies the closure out before calling it.
    unattendedStart_ = [](LoggerService& service, const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                          VorcastReason reason, std::optional<VorcastTrigger> trigger, LogCapturer::Completion done) {
        // Refers to `done` itself, so it may be called only before `done` is moved into `finished`
        // below.
        const auto notRun = [&done] {
            if (done)
                done({false, {}});
        };
        if (!driverClient) {
            Logger::shared().logError(std::string(entryName(reason)) + ": no driver client for " + fguid,
                                      LogCategory::default_);
            notRun();
            return;
        }
        // Both records are read before the driver client is moved into the capture's target.
        const auto hwconf = driverClient->getHWConfForDevice(fguid);
        const auto fwinfo = driverClient->getFWInfoForDevice(fguid);
        // Fetched anew for each run: the factory may have been replaced or taken away since the
        // closure was copied, so an empty one is handled below.
        const auto factory = service.capturerFactory();
        std::shared_ptr<LogCapturer> capturer =
            factory ? factory({deviceName(hwconf, fwinfo, fguid), fguid, std::move(driverClient), reason, trigger}) : nullptr;
        if (!capturer) {
            Logger::shared().logError(std::string(entryName(reason)) + ": no log capturer for " + fguid, LogCategory::default_);
            notRun();
            return;
        }
        // The completion holds the capturer, so a run lives until it has reported.
        LogCapturer::Completion finished = [capturer, done = std::move(done)](const LogCapturer::Outcome& outcome) {
            if (done)
                done(outcome);
        };
        switch (reason) {
        case VorcastReason::fault:
            capturer->runFaultCapture(std::move(finished));
            return;
        case VorcastReason::periodic:
            capturer->runPeriodicCapture(std::move(finished));
            return;
        case VorcastReason::forcedPeriodic:
            capturer->runForcedPeriodicCapture(std::move(finished));
            return;
        }
    };
}

LoggerService::CapturerFactory LoggerService::capturerFactory()
{
    // Hands out a copy, so that callers run the factory without holding the lock.
    std::lock_guard lock(factoryMutex_);
    return capturerFactory_;
}

void LoggerService::captureFaultLogs(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                     LogCapturer::Completion done)
{
    startUnattended(fguid, std::move(driverClient), VorcastReason::fault, std::nullopt, std::move(done));
}

void LoggerService::capturePeriodicLogs(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                        LogCapturer::Completion done)
{
    startUnattended(fguid, std::move(driverClient), VorcastReason::periodic, std::nullopt, std::move(done));
}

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
    const auto factory = capturerFactory();
    if (!factory) {
        Logger::shared().logError("captureLogs: no log capturer for " + fguid, LogCategory::default_);
        return;
    }
    // The user's capture has neither a reason nor a trigger.
    std::shared_ptr<LogCapturer> capturer = factory({deviceName, fguid, std::move(driverClient), std::nullopt, std::nullopt});
    if (!capturer) {
        Logger::shared().logError("captureLogs: no log capturer for " + fguid, LogCategory::default_);
        return;
    }
    // Builds a button's action for one choice. The action only queues the capture, so the capture
    // does not run inside the alert's own callback, and the captured pointer keeps the capturer
    // alive until then.
    const auto capture = [capturer](bool sendToSupport) {
        return [capturer, sendToSupport] {
            platform::dispatch::Queue::main().async([capturer, sendToSupport] { capturer->captureLogs(sendToSupport); });
        };
    };
    UserAlert::Parameters alert;
    alert.title = L10n::text("ALERT_CAPTURE_LOGS_TITLE", "Capture Logs", "Title of the log capture question");
    alert.message = L10n::text("ALERT_CAPTURE_LOGS_MSG", "Diagnostic logs will be downloaded from device \u201c%@\u201d.",
                               "Log capture question; the device's name", {deviceName});
    alert.information = L10n::text("ALERT_CAPTURE_LOGS_MSG_QUESTION", "Send to quiven Support or save only to this computer?",
                                   "Log capture question, what to do with the logs");
    alert.firstButton.title = L10n::text("ALERT_CAPTURE_LOGS_VC_SUPPORT_TRANSMIT", "Send to Support", "Log capture button");
    alert.secondButton.title = L10n::text("ALERT_CAPTURE_LOGS_SAVE_ONLY", "Save to Computer", "Log capture button");
    alert.thirdButton.title = L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel button");
    // Each action belongs to the button of the same position; Cancel gets none, so no capture
    // starts.
    alert.firstAction = capture(true);
    alert.secondAction = capture(false);
    UserAlert::show(std::move(alert));
}

}  // namespace quiven
