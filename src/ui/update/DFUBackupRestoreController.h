// The recovery-firmware sheet of one device. On its normal firmware the device can update its
// recovery firmware to the running version ("backup-dfu"); on its recovery firmware (dfuBoot) it
// can restore its firmware to the recovery's version ("restore-dfu"). The device does the work:
// the sheet starts the job, shows simulated progress, reads the device's job log every 5 seconds
// until the job it started has ended, then closes with 1 or shows the failure and closes with 0.
// Main thread, except the job start's completion, which hops to the main queue.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "logpages/JobInfo.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/dispatch/TimeSource.h"
#include "ui/kit/ViewController.h"

#include <QtCore/QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace platform::dispatch {
class Timer;
}

namespace quiven {

class DriverClient;

class DFUBackupRestoreController : public ViewController {
public:
    explicit DFUBackupRestoreController(QWidget* parent = nullptr);
    ~DFUBackupRestoreController() override;

    // Registers the scene (storyboard backupRestoreController, scene backupRestoreWindowController).
    static void registerScene();
    // The sheet's window (owned by the caller, with its controller) for the device, its mode read
    // once from the device's recovery-firmware state (false when unknown) and its texts filled;
    // none when the scene cannot be built or there is no data source.
    static QDialog* makeSheetWindow(const std::string& fguid, std::shared_ptr<DriverClient> dataSource);

    // The clock of the progress, the job-log poll, the delayed close and the time bound of the
    // sheets made from now on; none gives the machine's (the default).
    static void setTimeSource(std::shared_ptr<const platform::dispatch::TimeSource> source);
    // How long a started job may take before the sheet gives up on it with DFUError.jobError:
    // $QUIVEN_DFU_JOB_TIME_LIMIT seconds, 600 unless set.
    static std::chrono::milliseconds jobTimeLimit();

    const QString backupDFUTitle, backupDFUSubtitle, backupDFUButton;
    const QString restoreDFUTitle, restoreDFUSubtitle, restoreDFUButton;

    QLabel* dfuTitle = nullptr;
    QLabel* dfuSubtitle = nullptr;
    QPushButton* actionButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* infoButton = nullptr;
    QProgressBar* progressBar = nullptr;
    std::optional<platform::combine::AnyCancellable> progressSubscription;
    platform::combine::PassthroughSubject<std::monostate> didFinishPassthroughSubjet;
    // The job-log poll while it runs.
    std::shared_ptr<platform::dispatch::Timer> pollTimer;
    std::shared_ptr<DriverClient> dataSource;
    std::string fguid;
    bool dfuBoot = false;

    // The heading, the explanation with the device's name and version, and the action's title.
    void configureTexts();
    // Locks the buttons, shows the bar and starts the simulated progress.
    void startProgress();
    // Ends the sheet with the code and stops the poll; nothing when the view is not in a sheet.
    void dismiss(int returnCode);
    // Logs the failure and shows it; its one button ends the sheet with 0.
    void showFailure(const LocalizedError& error);

    void actionButtonClicked();
    void cancelButtonClicked();
    void infoButtonClicked();

    // The job start's answer: the failure shown, or the poll started (5 seconds, then every 5).
    void startPollTimer(std::optional<LocalizedError> error);
    // One look at the job log (see the file's comment); main thread.
    void pollJobs();

    bool isRunning() const { return running_ && !ended_; }
    // How many times the job log has been looked at.
    int pollsRun() const { return polls_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad() override;
    QString deviceNameText() const;

    std::shared_ptr<const platform::dispatch::TimeSource> time_;
    QString shownName_;
    // The backup and restore jobs of the log when the start was asked for, by id and start time:
    // only a job not among them is the one this sheet started.
    std::set<std::pair<decltype(JobInfo::jobid), decltype(JobInfo::start)>> jobsBefore_;
    std::chrono::nanoseconds pollStart_{};
    int polls_ = 0;
    bool running_ = false;
    bool ended_ = false;
    std::shared_ptr<platform::dispatch::Timer> closeTimer_;
};

}  // namespace quiven
