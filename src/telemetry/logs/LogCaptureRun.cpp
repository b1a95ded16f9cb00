/*
 * Runs one log capture for one device, from its unique id to its reported outcome. A user's
 * capture opens a window on the main thread, collects, saves and perhaps uploads on the capture
 * queue, then returns to the main queue to close the window and process the results. Background
 * captures share the collecting and uploading but show nothing and report through a completion.
 * The counter of user captures links runs to the application's quit permission, so each increment
 * needs its matching decrement at the end.
 */
#include "telemetry/logs/LogCaptureRun.h"

#include "shell/AppTerminationManager.h"
#include "alert/UserAlert.h"
#include "foundation/host/AppLog.h"
#include "foundation/L10n.h"
#include "foundation/logs/AppFolders.h"
#include "foundation/logs/CaptureScript.h"
#include "telemetry/logs/LogProcessor.h"
#include "telemetry/logs/LogUploader.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace quiven {

namespace {

std::mutex& presenterMutex()
{
    static std::mutex m;
    return m;
}

// Hold presenterMutex() for any use of this reference; the lock guards the slot, not the presenter
// in it.
std::shared_ptr<LogCaptureProgressPresenter>& presenterSlot()
{
    static std::shared_ptr<LogCaptureProgressPresenter> presenter;
    return presenter;
}

// How many user captures are between their start and their closed window; the application may
// quit only when none is. Main thread only.
int runningUserCaptures = 0;

// Whether a file of the folder belongs to a capture with this id: the capture's files are the id,
// then "_" (or "-" for the core) and the log's name.
bool folderHolds(const std::string& folder, const std::string& id)
{
    // An error, such as a missing folder, ends the loop, so the answer is false rather than an
    // exception.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test keeps name[id.size()] within the name. The separator test keeps "a_12"
        // from matching "a_123_x", which belongs to another id.
        if (name.size() > id.size() && name.compare(0, id.size(), id) == 0 && (name[id.size()] == '_' || name[id.size()] == '-'))
            return true;
    }
    return false;
}

// These three pick catalogue entries by a single flag each; the collector receives one of them as
// its filter.
bool onDemandFilter(const ControllerLog& entry) { return entry.onDemand; }
bool onFaultFilter(const ControllerLog& entry) { return entry.onFault; }
bool periodicFilter(const ControllerLog& entry) { return entry.periodic; }

}  // namespace

std::chrono::milliseconds LogCaptureRun::finishDelay()
{
    return captureTimeLimitSetting("QUIVEN_LOG_CAPTURE_FINISH_DELAY", std::chrono::seconds(1));
}

std::chrono::milliseconds LogCaptureRun::failedAlertDelay()
{
    return captureTimeLimitSetting("QUIVEN_LOG_CAPTURE_FAILED_DELAY", std::chrono::seconds(1));
}

// Ids are built from whole seconds, so two captures of a device within one second would otherwise
// share an id and their file names. The lock is held through the folder check, so runs made at the
// same time on different threads cannot take the same second.
std::string LogCaptureRun::uniqueCorrelationID(const Target& target, const std::optional<std::string>& folder,
                                               std::chrono::system_clock::time_point now)
{
    // The last T given to each device in this process.
    static std::mutex m;
    static std::map<std::string, std::int64_t> lastUsed;
    std::lock_guard lock(m);
    std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Also covers a clock set back: with 100 last used, a time of 100 or 98 gives 101.
    if (auto it = lastUsed.find(target.fguid); it != lastUsed.end() && seconds <= it->second)
        seconds = it->second + 1;
    const auto idAt = [&target](std::int64_t t) {
        return correlationID(target.fguid, target.reason, target.trigger,
                             std::chrono::system_clock::time_point(std::chrono::seconds(t)));
    };
    std::string id = idAt(seconds);
    // Steps past ids whose files are already in the folder, which the map does not know after a
    // restart. If 101 is taken, 102 is tried. Without a folder there is nothing to compare.
    while (folder && folderHolds(*folder, id))
        id = idAt(++seconds);
    // Stored after the search, so the next capture starts beyond the seconds skipped here.
    lastUsed[target.fguid] = seconds;
    return id;
}

LoggerService::CapturerFactory LogCaptureRun::factory(Vorcast vc)
{
    // The closure keeps its own copy of vc and hands a copy to each run. Making runs with
    // make_shared is required, since they call shared_from_this().
    return [vc = std::move(vc)](LogCapturer::Target target) -> std::shared_ptr<LogCapturer> {
        return std::make_shared<LogCaptureRun>(target, vc);
    };
}

void LogCaptureRun::setProgressPresenter(std::shared_ptr<LogCaptureProgressPresenter> presenter)
{
    std::lock_guard lock(presenterMutex());
    presenterSlot() = std::move(presenter);
}

std::shared_ptr<LogCaptureProgressPresenter> LogCaptureRun::progressPresenter()
{
    std::lock_guard lock(presenterMutex());
    // Returns a copy made under the lock, so the caller's presenter stays alive if another
    // replaces it.
    return presenterSlot();
}

// The base is initialised before the members, so the id is worked out from the parameter and not
// from target_.
LogCaptureRun::LogCaptureRun(const Target& target, Vorcast vc)
    : LogCapturer(uniqueCorrelationID(target, logsDirectory())), target_(target), vc_(std::move(vc)),
      logCapturerQueue_("com.quiven.queue.logCapturer")
{
}

void LogCaptureRun::captureLogs(bool sendToSupport)
{
    // Checked before the counter is raised, so a capture that cannot start leaves the quit
    // permission as it was and needs no matching decrement.
    const auto folder = logsDirectory();
    if (!folder) {
        showCaptureFailedAlert();
        return;
    }
    // The old value is tested, so just the step from 0 to 1 forbids quitting; a second capture
    // finds 1 and merely counts itself.
    if (runningUserCaptures++ == 0)
        AppTerminationManager::shared().setCanTerminate(false);
    // Must come before the work is queued, so that progress_ and the window are set before the
    // capture's first update reaches them.
    showProgressWindow(target_.deviceName);
    auto self = shared_from_this();
    logCapturerQueue_.async([self, folder = *folder, sendToSupport] { self->runCapture(folder, sendToSupport); });
}

void LogCaptureRun::showProgressWindow(const std::string& deviceName)
{
    progress_.title = L10n::text("CAPTURING_LOGS", "Capturing Logs for \"%@\"", "Log capture progress title; the device's name",
                                 {deviceName});
    // Without a presenter the window stays null, and the later steps skip it while the capture
    // runs on.
    if (auto presenter = progressPresenter())
        progressWindow_ = presenter->open(progress_, kProgressExpiresIn);
}

void LogCaptureRun::setProgressComment(std::string comment)
{
    auto self = shared_from_this();
    // Called from the capture queue, but progress_ belongs to the main thread, so the change
    // itself is queued there. The held self keeps the run alive until the block has run.
    platform::dispatch::Queue::main().async([self, comment = std::move(comment)] {
        self->progress_.comment = comment;
        if (self->progressWindow_)
            self->progressWindow_->update(self->progress_);
    });
}

void LogCaptureRun::runCapture(const std::string& logFolder, bool sendToSupport)
{
    LogCollector collector(target_.fguid, correlationID(), logFolder, target_.dataSource);
    setProgressComment(L10n::text("COLLECTING_LOGS", "Collecting logs...", "Log capture progress"));
    const std::vector<Log> logs = collector.collectLogs(onDemandFilter);
    setProgressComment(L10n::text("SAVING_LOGS", "Saving logs...", "Log capture progress"));
    // Saving comes before uploading, so the upload's outcome has no bearing on what is written to
    // the folder.
    std::vector<std::string> errors = collector.saveLogs(logs);
    std::vector<Log> uploaded;
    if (sendToSupport) {
        LogUploader uploader(target_.fguid, correlationID(), target_.dataSource, vc_);
        setProgressComment(L10n::text("UPLOADING_LOGS", "Uploading logs...", "Log capture progress"));
        // The last argument is the force flag that background captures pass on; a user's capture
        // does not set it.
        LogUploaderResult result = uploader.uploadLogs(logs, false, false);
        uploaded = std::move(result.logs);
        // Upload errors follow the saving errors in one list, which completeCapture() passes on.
        errors.insert(errors.end(), result.errors.begin(), result.errors.end());
    }
    finishCapture(sendToSupport, std::move(uploaded), std::move(errors), logFolder);
}

// Ends the capture in two main-queue steps: the bar is filled at once, and after finishDelay()
// completeCapture() closes the window. Until then the capture still counts as running.
void LogCaptureRun::finishCapture(bool sendToSupport, std::vector<Log> uploadedLogs, std::vector<std::string> errors,
                                  std::string logFolder)
{
    // The window was opened on the main thread before this work was queued; the main queue
    // hands it over with the queued blocks, so it is read there.
    auto self = shared_from_this();
    platform::dispatch::Queue::main().async([self, sendToSupport, uploadedLogs = std::move(uploadedLogs),
                                             errors = std::move(errors), logFolder = std::move(logFolder)]() mutable {
        auto window = self->progressWindow_;
        if (window)
            window->finish();
        platform::dispatch::Queue::main().asyncAfter(
            finishDelay(), [self, window, sendToSupport, uploadedLogs = std::move(uploadedLogs), errors = std::move(errors),
                            logFolder = std::move(logFolder)] {
                self->completeCapture(window, sendToSupport, uploadedLogs, errors, logFolder);
            });
    });
}

// Last step of a user's capture, on the main thread. It must run once for each captureLogs() that
// found a folder, or the counter never returns to zero.
void LogCaptureRun::completeCapture(std::shared_ptr<LogCaptureProgressWindow> window, bool sendToSupport,
                                    const std::vector<Log>& uploadedLogs, const std::vector<std::string>& errors,
                                    const std::string& logFolder)
{
    if (window)
        window->close();
    progressWindow_.reset();
    // With two captures open, the first to end takes 2 to 1 and quitting stays forbidden; the
    // second reaches 0 and allows it.
    if (--runningUserCaptures == 0)
        AppTerminationManager::shared().setCanTerminate(true);
    LogProcessor().processLogs(target_.deviceName, target_.fguid, sendToSupport, correlationID(), uploadedLogs, errors,
                               logFolder);
}

void LogCaptureRun::showCaptureFailedAlert()
{
    // The block captures nothing of the run, so the alert still appears if the run is gone by
    // then.
    platform::dispatch::Queue::main().asyncAfter(failedAlertDelay(), [] {
        UserAlert::Parameters alert;
        alert.message = L10n::text("ALERT_CAPTURE_LOGS_FAILED_MESSAGE", "Logs could not be captured.", "Log capture failure");
        alert.information =
            L10n::text("ALERT_CAPTURE_LOGS_FAILED_INFO", "Logs folder could not be found.", "Log capture failure, why");
        alert.style = AlertStyle::critical;
        UserAlert::show(std::move(alert));
    });
}

void LogCaptureRun::runFaultCapture(Completion done)
{
    appLog().log("Logger: fault logs with correlationID " + correlationID() + "\n");
    // Not forced, as for the ordinary periodic capture; the two differ in the filter and the log
    // line.
    captureBackgroundLogs(onFaultFilter, false, std::move(done));
}

void LogCaptureRun::runPeriodicCapture(Completion done)
{
    appLog().log("Logger: periodic logs with correlationID " + correlationID() + "\n");
    captureBackgroundLogs(periodicFilter, false, std::move(done));
}

void LogCaptureRun::runForcedPeriodicCapture(Completion done)
{
    appLog().log("Logger: forced periodic logs with correlationID " + correlationID() + "\n");
    captureBackgroundLogs(periodicFilter, true, std::move(done));
}

// Leaves the window, the counter and the quit permission alone, so a background capture does not
// hold up quitting. The completion's thread varies: without a folder it runs on the caller's
// thread before this returns, otherwise on the capture queue.
void LogCaptureRun::captureBackgroundLogs(LogCollector::Filter filter, bool force, Completion done)
{
    const auto folder = logsDirectory();
    if (!folder) {
        // Nothing is shown for a capture the user did not start; the caller still hears it ended.
        if (done)
            done({false, {}});
        return;
    }
    auto self = shared_from_this();
    logCapturerQueue_.async([self, folder = *folder, filter = std::move(filter), force, done = std::move(done)] {
        self->runBackgroundCapture(folder, filter, force, done);
    });
}

void LogCaptureRun::runBackgroundCapture(const std::string& logFolder, const LogCollector::Filter& filter, bool force,
                                         const Completion& done)
{
    LogCollector collector(target_.fguid, correlationID(), logFolder, target_.dataSource);
    LogUploader uploader(target_.fguid, correlationID(), target_.dataSource, vc_);
    const std::vector<Log> logs = collector.collectLogs(filter);
    const LogUploaderResult result = uploader.uploadLogs(logs, true, force);
    // The logs have been uploaded by now; without a completion just the report is dropped.
    if (!done)
        return;
    Outcome outcome;
    // Collecting errors come first, then the uploader's "send_" entries.
    outcome.errors = collector.errorLogs();
    outcome.errors.insert(outcome.errors.end(), result.errors.begin(), result.errors.end());
    done(outcome);
}

}  // namespace quiven
