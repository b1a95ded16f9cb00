// The capture of one device's logs from start to finish, as the log service's capturers make it:
// collecting, then for the user's capture saving and (when sending) uploading with a progress
// window and the result alert, and for the unattended captures uploading in the background. The
// work runs on a serial queue of the capture's own; the user's capture keeps the application
// from quitting until its window has closed.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "telemetry/logs/Log.h"
#include "telemetry/logs/LogCaptureProgress.h"
#include "telemetry/logs/LogCollector.h"
#include "logcapture/LogCapturer.h"
#include "telemetry/logs/LoggerService.h"
#include "telemetry/senders/Vorcast.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class LogCaptureRun : public LogCapturer, public std::enable_shared_from_this<LogCaptureRun> {
public:
    static constexpr double kProgressExpiresIn = 60;

    // The pause between the finished bar and the result alert: the setting
    // QUIVEN_LOG_CAPTURE_FINISH_DELAY in seconds (environment), else 1 s.
    static std::chrono::milliseconds finishDelay();
    // The pause before the alert that no logs folder could be found: the setting
    // QUIVEN_LOG_CAPTURE_FAILED_DELAY in seconds, else 1 s.
    static std::chrono::milliseconds failedAlertDelay();

    // The capture's id as LogCapturer::correlationID gives it, with T moved on past the last T
    // this process used for the device and past every T whose files are already in `folder`, so
    // that two captures started within one second never write over each other.
    static std::string uniqueCorrelationID(const Target& target, const std::optional<std::string>& folder,
                                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // The capturers of the log service: each a run over the target, uploading through `vc`.
    static LoggerService::CapturerFactory factory(Vorcast vc = Vorcast());

    // The window the user's captures show their progress in; none (the default) shows nothing.
    static void setProgressPresenter(std::shared_ptr<LogCaptureProgressPresenter> presenter);
    static std::shared_ptr<LogCaptureProgressPresenter> progressPresenter();

    LogCaptureRun(const Target& target, Vorcast vc = Vorcast());

    const std::string& deviceName() const { return target_.deviceName; }
    const std::string& fguid() const { return target_.fguid; }
    // The texts of the progress window. Main thread.
    const LogCaptureProgress& progress() const { return progress_; }

    // Main thread; returns at once.
    void captureLogs(bool sendToSupport) override;
    // Return at once; `done` is called on the capture's queue once the upload has ended.
    void runFaultCapture(Completion done) override;
    void runPeriodicCapture(Completion done) override;
    void runForcedPeriodicCapture(Completion done) override;

private:
    void runCapture(const std::string& logFolder, bool sendToSupport);
    void captureBackgroundLogs(LogCollector::Filter filter, bool force, Completion done);
    void runBackgroundCapture(const std::string& logFolder, const LogCollector::Filter& filter, bool force,
                              const Completion& done);
    void showProgressWindow(const std::string& deviceName);
    void setProgressComment(std::string comment);
    void finishCapture(bool sendToSupport, std::vector<Log> uploadedLogs, std::vector<std::string> errors,
                       std::string logFolder);
    void completeCapture(std::shared_ptr<LogCaptureProgressWindow> window, bool sendToSupport,
                         const std::vector<Log>& uploadedLogs, const std::vector<std::string>& errors,
                         const std::string& logFolder);
    void showCaptureFailedAlert();

    Target target_;
    Vorcast vc_;
    LogCaptureProgress progress_;
    platform::dispatch::Queue logCapturerQueue_;
    std::shared_ptr<LogCaptureProgressWindow> progressWindow_;
};

}  // namespace quiven
