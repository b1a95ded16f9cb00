/*
 * Takes one firmware job from the button press to an alert or a delayed close.
 * actionButtonClicked() notes the jobs already in the log, starts the new one and passes the
 * answer to startPollTimer(), whose timer calls pollJobs() until there is a verdict or the time is
 * up. Two flags carry the state: running_ is set when progress starts and stays set, ended_ is set
 * by the first ending, and between the two the window refuses to close. Callbacks that run later
 * hold a QPointer, since the sheet can be deleted before they fire. registerScene() has to run
 * before makeSheetWindow() can build anything.
 */
#include "ui/update/DFUBackupRestoreController.h"

#include "common/ProcessUtility.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/host/AppLog.h"
#include "logpages/JobName.h"
#include "logpages/LogJob.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "update/DFUError.h"
#include "update/FakeProgress.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

#include <vector>

namespace quiven {

namespace {

using platform::dispatch::Queue;
using platform::dispatch::TimeBase;
using platform::dispatch::TimeSource;
using platform::dispatch::Timer;

// This shapes the bar only. The job is ended by the log or by jobTimeLimit(), which is 600 seconds
// unless set, so the simulated run can be over long before the job is.
constexpr auto kProgressDuration = std::chrono::seconds(180);
constexpr double kProgressLimit = 0.9;
constexpr double kProgressInterval = 1.0 / 60.0;
constexpr auto kPollInterval = std::chrono::seconds(5);
constexpr auto kCloseDelay = std::chrono::seconds(1);
constexpr int kProgressMaximum = 1000;

// One source shared by all sheets, created empty on first use. Each controller copies the pointer
// when it is built, so replacing it leaves open sheets on their old clock. There is no lock, so it
// belongs to the main thread.
std::shared_ptr<const TimeSource>& injectedTime()
{
    static std::shared_ptr<const TimeSource> source;
    return source;
}

// The backup and restore jobs of the log, in that order.
std::vector<JobInfo> recoveryJobs(const LogJob& log)
{
    // Both kinds are collected whatever the sheet's own mode is. The snapshot before the start and
    // each later poll use this same list, so they compare like with like.
    std::vector<JobInfo> jobs = log.jobsNamed(JobName::backupDFU);
    for (JobInfo& j : log.jobsNamed(JobName::restoreDFU))
        jobs.push_back(std::move(j));
    return jobs;
}

}  // namespace

// The texts are looked up once per controller. Both subtitles keep their %@ marks until
// configureTexts() fills in the name and then the version.
DFUBackupRestoreController::DFUBackupRestoreController(QWidget* parent)
    : ViewController(parent),
      backupDFUTitle(QString::fromStdString(L10n::text("DFU_BACKUP_TITLE", "Update Recovery Firmware", ""))),
      backupDFUSubtitle(QString::fromStdString(L10n::text("DFU_BACKUP_SUBTITLE",
                                "Recovery firmware for device “%@” will be updated to version\n%@", ""))),
      backupDFUButton(QString::fromStdString(L10n::text("DFU_BACKUP_BUTTON", "Update", ""))),
      restoreDFUTitle(QString::fromStdString(L10n::text("DFU_RESTORE_TITLE", "Restore Device Firmware", ""))),
      restoreDFUSubtitle(QString::fromStdString(L10n::text("DFU_RESTORE_SUBTITLE", "Firmware for device “%@” will be restored to version\n%@", ""))),
      restoreDFUButton(QString::fromStdString(L10n::text("DFU_RESTORE_BUTTON", "Restore", ""))),
      time_(injectedTime() ? injectedTime() : TimeSource::system())
{
    setObjectName("backupRestoreController");
}

DFUBackupRestoreController::~DFUBackupRestoreController()
{
    // Nothing may fire into a controller that is gone.
    if (pollTimer)
        pollTimer->cancel();
    if (closeTimer_)
        closeTimer_->cancel();
}

void DFUBackupRestoreController::setTimeSource(std::shared_ptr<const TimeSource> source)
{
    injectedTime() = std::move(source);
}

std::chrono::milliseconds DFUBackupRestoreController::jobTimeLimit()
{
    return timeLimitSetting("QUIVEN_DFU_JOB_TIME_LIMIT", std::chrono::seconds(600));
}

void DFUBackupRestoreController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::backupRestoreController, SceneIdentifier::backupRestoreWindowController,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("backupRestoreWindow");
                                         return new WindowController(window, new DFUBackupRestoreController);
                                     });
}

QDialog* DFUBackupRestoreController::makeSheetWindow(const std::string& fguid, std::shared_ptr<DriverClient> dataSource)
{
    WindowController* controller = StoryboardManager::instantiateWindowController(
        StoryboardName::backupRestoreController, SceneIdentifier::backupRestoreWindowController);
    auto* sheet = controller ? dynamic_cast<DFUBackupRestoreController*>(controller->contentViewController()) : nullptr;
    QDialog* window = controller ? controller->window() : nullptr;
    // A failed build is taken down by hand, because the controller becomes the window's child only
    // further down. delete accepts null, so the part that is lacking needs no test of its own.
    if (!controller || !window || !sheet || !dataSource) {
        delete window;
        delete controller;
        return nullptr;
    }
    // From here on deleting the window deletes the controller too, so the caller has one object to
    // look after.
    controller->setParent(window);
    // Close events and Escape go to the dialog, not to this view inside it, so the view has to
    // watch the window.
    window->installEventFilter(sheet);
    sheet->fguid = fguid;
    sheet->dataSource = std::move(dataSource);
    // Must be set before configureTexts(), which picks its texts by it. It is not read again, so
    // the job's name and the failure text stay those of the mode the sheet opened in, even if the
    // device has since changed firmware.
    sheet->dfuBoot = sheet->dataSource->getDeviceDFUState(fguid).value_or(false);
    sheet->loadViewIfNeeded();
    sheet->configureTexts();
    // Sized last, since the height of the wrapped subtitle depends on its final text.
    window->adjustSize();
    return window;
}

// Builds the controls with the title, subtitle and action button still blank; configureTexts()
// fills them. The pointers it sets are null until then, which is why configureTexts() loads the
// view first.
void DFUBackupRestoreController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(10);

    dfuTitle = new QLabel(this);
    dfuTitle->setObjectName("dfuTitle");
    QFont titleFont = dfuTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    dfuTitle->setFont(titleFont);
    layout->addWidget(dfuTitle);

    dfuSubtitle = new QLabel(this);
    dfuSubtitle->setObjectName("dfuSubtitle");
    dfuSubtitle->setWordWrap(true);
    dfuSubtitle->setMinimumWidth(420);
    dfuSubtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(dfuSubtitle);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName("progressBar");
    progressBar->setTextVisible(false);
    progressBar->setRange(0, kProgressMaximum);
    progressBar->setValue(0);
    // The bar keeps its room while hidden, so the sheet does not change size when a job starts.
    QSizePolicy keep = progressBar->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progressBar->setSizePolicy(keep);
    progressBar->hide();
    layout->addSpacing(4);
    layout->addWidget(progressBar);
    layout->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    infoButton = new QPushButton(QString::fromStdString(L10n::text("DFU_HELP_BUTTON", "?", "")), this);
    infoButton->setObjectName("infoButton");
    infoButton->setToolTip(QString::fromStdString(L10n::text("DFU_HELP", "Help", "")));
    infoButton->setFixedWidth(infoButton->sizeHint().height());
    cancelButton = new QPushButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")), this);
    cancelButton->setObjectName("cancelButton");
    actionButton = new QPushButton(this);
    actionButton->setObjectName("actionButton");
    actionButton->setDefault(true);
    buttons->addWidget(infoButton);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(actionButton);
    layout->addLayout(buttons);

    connect(actionButton, &QPushButton::clicked, this, [this] { actionButtonClicked(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonClicked(); });
}

// Asks the data source anew on each call, so a device that is present is named by its current
// data. Without a data source both lookups are empty.
QString DFUBackupRestoreController::deviceNameText() const
{
    auto hwconf = dataSource ? dataSource->getHWConfForDevice(fguid) : std::nullopt;
    auto fwinfo = dataSource ? dataSource->getFWInfoForDevice(fguid) : std::nullopt;
    // A device that is away at the end keeps the name the sheet showed it under.
    if (!hwconf && !fwinfo && !shownName_.isEmpty())
        return shownName_;
    return QString::fromStdString(deviceName(hwconf, fwinfo, fguid));
}

void DFUBackupRestoreController::configureTexts()
{
    loadViewIfNeeded();
    std::optional<std::string> version;
    // A device without firmware information, or one whose information lacks the version block,
    // leaves the version empty, and the subtitle then says "unknown".
    if (dataSource)
        if (auto fwinfo = dataSource->getFWInfoForDevice(fguid); fwinfo && fwinfo->qvn)
            version = fwinfo->qvn->version;
    // Cleared first, because deviceNameText() falls back on this name when the device is away; a
    // second call for another fguid could otherwise show the previous device's name.
    shownName_.clear();
    shownName_ = deviceNameText();
    const std::string name = shownName_.toStdString();
    const std::string shownVersion = version.value_or("unknown");
    const QString& subtitle = dfuBoot ? restoreDFUSubtitle : backupDFUSubtitle;
    dfuTitle->setText(dfuBoot ? restoreDFUTitle : backupDFUTitle);
    dfuSubtitle->setText(QString::fromStdString(L10n::format(subtitle.toStdString(), {name, shownVersion})));
    actionButton->setText(dfuBoot ? restoreDFUButton : backupDFUButton);
    progressBar->hide();
}

bool DFUBackupRestoreController::eventFilter(QObject* watched, QEvent* event)
{
    // While a job runs the sheet cannot be closed any other way than by its end.
    if (running_ && !ended_ && watched == window()) {
        // Events start out accepted, so ignore() is what tells Qt the close was refused; returning
        // true alone would keep the event from the dialog but let the window close.
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        // QDialog answers Escape with reject(), not with the close event caught above, so the key
        // needs its own test.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
    }
    return ViewController::eventFilter(watched, event);
}

void DFUBackupRestoreController::startProgress()
{
    running_ = true;
    actionButton->setEnabled(false);
    cancelButton->setEnabled(false);
    const int maximum = progressBar->maximum();
    progressBar->show();
    // The deadline and the ticks both come from time_, so an injected source drives the whole bar.
    const Publishers::ProgressClock clock = Publishers::wallClock(time_);
    const auto until = clock() + kProgressDuration;
    auto stream = Publishers::fakeProgress(until, didFinishPassthroughSubjet, kProgressLimit, kProgressInterval, clock,
                                           Publishers::mainQueueTicks(time_));
    QPointer<DFUBackupRestoreController> self(this);
    // Dropped before the new sink is made: emplace() alone would evaluate stream.sink() first, and
    // for a moment two streams would drive the bar.
    progressSubscription.reset();
    // The bar counts in thousandths and the added 0.5 rounds to the nearest: a fraction of 0.4567
    // gives 456.7 + 0.5 = 457.2, shown as 457.
    progressSubscription.emplace(stream.sink(Queue::main(), [self, maximum](const double& fraction) {
        if (self && self->progressBar)
            self->progressBar->setValue(int(fraction * maximum + 0.5));
    }));
}

void DFUBackupRestoreController::actionButtonClicked()
{
    // startProgress() disables the button, so this test also stops a second direct call from
    // starting another job.
    if (!dataSource || ended_ || !actionButton->isEnabled())
        return;
    // What the log holds now is not the job about to start.
    jobsBefore_.clear();
    // Has to come before startJobOnDevice(): a new job caught in the snapshot would be skipped by
    // every poll until the time limit. Id and start time count together, so an id of 7 that turns
    // up again with another start time is a new job.
    if (auto log = dataSource->getJobsForDevice(fguid))
        for (const JobInfo& j : recoveryJobs(*log))
            jobsBefore_.emplace(j.jobid, j.start);
    startProgress();
    const JobName job = dfuBoot ? JobName::restoreDFU : JobName::backupDFU;
    QPointer<DFUBackupRestoreController> self(this);
    dataSource->startJobOnDevice(fguid, job, [self](std::optional<LocalizedError> error) {
        // The answer comes on the driver client's queue; the sheet is looked at on the main one.
        Queue::main().async([self, error = std::move(error)] {
            // The pointer is only passed along on the client's queue. It is tested here, on the
            // thread the sheet lives on, where it cannot be deleted between the test and the call.
            if (self)
                self->startPollTimer(error);
        });
    });
}

void DFUBackupRestoreController::startPollTimer(std::optional<LocalizedError> error)
{
    // When the start fails there is no job to wait for, so no timer is made.
    if (error) {
        showFailure(*error);
        return;
    }
    if (ended_)
        return;
    // The limit counts from the answer to the start, not from the click. The monotonic base keeps
    // a change of the system's clock from stretching or shortening it.
    pollStart_ = time_->now(TimeBase::Monotonic);
    pollTimer = std::make_shared<Timer>(Queue::main(), time_);
    QPointer<DFUBackupRestoreController> self(this);
    pollTimer->setHandler([self] {
        if (self)
            self->pollJobs();
    });
    pollTimer->schedule(kPollInterval, kPollInterval);
    pollTimer->resume();
}

void DFUBackupRestoreController::pollJobs()
{
    if (ended_ || !dataSource)
        return;
    ++polls_;
    // Three states: empty means no verdict yet, false a job that ended well, true one that failed.
    std::optional<bool> failed;
    // No log (the device is away) and no job of this sheet's in it yet both mean: wait.
    if (auto log = dataSource->getJobsForDevice(fguid)) {
        bool seen = false, running = false, failing = false;
        for (const JobInfo& j : recoveryJobs(*log)) {
            // The set holds the jobs from before the start, so these are skipped whatever their
            // result was.
            if (jobsBefore_.count({j.jobid, j.start}))
                continue;
            seen = true;
            running = running || !j.done;
            // A job that carries no status counts as not failed.
            failing = failing || (j.stat && *j.stat != 0);
        }
        // A verdict needs at least one new job and none still running. With one new job done at
        // status 0 and another under way, failed stays empty and the next poll looks again; if the
        // second then ends with status 3, failed becomes true.
        if (seen && !running)
            failed = failing;
    }
    // Looked at only without a verdict, so a job that has ended by a late poll is still judged by
    // its own result. With 600 seconds and a poll every 5, the limit is reached at about the 120th
    // poll.
    const bool overdue = !failed && time_->now(TimeBase::Monotonic) - pollStart_ >= jobTimeLimit();
    if (!failed && !overdue)
        return;
    // One ending only: no poll runs behind the alert or the delayed close.
    ended_ = true;
    if (pollTimer)
        pollTimer->cancel();
    // Tells the simulated progress stream that the work is over.
    didFinishPassthroughSubjet.send(std::monostate{});
    // The full bar shows at once, not behind the alert: the stream's last value comes through
    // the main queue.
    progressBar->setValue(progressBar->maximum());
    // overdue has to be tested first: it is true only while failed is empty, and reading *failed
    // would then be undefined.
    if (overdue || *failed) {
        showFailure(DFUError::jobError());
        return;
    }
    // Kept in a member so that the timer outlives this call and the destructor can cancel it. It
    // is scheduled without a repeat interval and fires once.
    closeTimer_ = std::make_shared<Timer>(Queue::main(), time_);
    QPointer<DFUBackupRestoreController> self(this);
    closeTimer_->setHandler([self] {
        if (self)
            self->dismiss(1);
    });
    closeTimer_->schedule(kCloseDelay);
    closeTimer_->resume();
}

void DFUBackupRestoreController::showFailure(const LocalizedError& error)
{
    // Set here as well, because a failed start comes straight from startPollTimer() and never
    // passes through pollJobs(). It also lets the event filter pass closes again.
    ended_ = true;
    const std::string description = error.localizedDescription();
    appLog().log(fmt::format("{} dfu failed: {}", dfuBoot ? "restore" : "backup", description));
    const std::string message =
        dfuBoot ? L10n::text("DFU_RESTORE_FAILED", "Failed to restore firmware for device “%@”: %@", "")
                : L10n::text("DFU_BACKUP_FAILED", "Failed to update recovery firmware for device “%@”: %@", "");
    UserAlert::Parameters p;
    p.style = AlertStyle::critical;
    // The two marks are filled in order, first the device's name and then the error's description.
    p.message = L10n::format(message, {deviceNameText().toStdString(), description});
    p.information = L10n::text("ALERT_CONTACT_INFO", "Contact quiven Support for assistance.", "");
    p.firstButton.title = L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "");
    QPointer<DFUBackupRestoreController> self(this);
    // The alert can outlast the sheet, so its button checks that the controller still exists.
    p.firstAction = [self] {
        if (self)
            self->dismiss(0);
    };
    UserAlert::show(std::move(p));
}

void DFUBackupRestoreController::dismiss(int returnCode)
{
    auto* sheet = qobject_cast<QDialog*>(window());
    // Three cases count as no sheet: a window that is not a dialog, the view being its own window,
    // and a dialog without a sheet parent. The return comes before the cancel, so in these cases a
    // poll goes on.
    if (!sheet || sheet == static_cast<QWidget*>(this) || !kit::sheetParent(sheet))
        return;
    if (pollTimer && !pollTimer->isCancelled())
        pollTimer->cancel();
    pollTimer.reset();
    // Comes last, so no member is touched after the sheet has ended, whatever its owner then does
    // with the window.
    kit::endSheet(sheet, returnCode);
}

void DFUBackupRestoreController::cancelButtonClicked()
{
    // As the disabled button says: a running job cannot be walked away from.
    if (isRunning())
        return;
    dismiss(0);
}

void DFUBackupRestoreController::infoButtonClicked()
{
    // With no link or an invalid one the button does nothing. The address is passed on
    // percent-encoded, so a space in it goes out as %20.
    if (const auto& url = SUPPORT_DFU_URL(); url && url->isValid())
        platform::workspace::Workspace::shared().open(url->toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace quiven
