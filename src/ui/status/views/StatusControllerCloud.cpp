// The Status tab's registration button and its data scrub row.
#include "foundation/L10n.h"
#include "ui/status/views/StatusController.h"

#include "deviceaccount/registration/DriverClientRegistrationService.h"
#include "driverclient/DriverClient.h"
#include "driverclient/RegistrationService.h"
#include "alert/UserAlert.h"
#include "foundation/host/AppLog.h"
#include "ui/kit/Image.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenButton.h"
#include "ui/kit/core/ByteCountText.h"
#include "ui/status/views/PlainLabel.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <QCoroTask>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quiven {

namespace {

void showPlainAlert(std::string message)
{
    UserAlert::Parameters p;
    p.message = std::move(message);
    UserAlert::show(std::move(p));
}

// Records the name in the property even when no symbol of that name is found; the button then
// keeps the icon it had.
void setSymbol(QPushButton* button, const QString& name)
{
    button->setProperty("symbolName", name);
    if (auto symbol = kit::Image::systemSymbol(name))
        button->setIcon(symbol->icon(kit::controlTextColor()));
}

}  // namespace

// A widget that was never tagged has no such property, and the missing value reads as 0.
qint64 StatusController::tag(const QWidget* view) { return view->property("tag").toLongLong(); }
void StatusController::setTag(QWidget* view, qint64 tag) { view->setProperty("tag", tag); }

// Chooses the button's text, look and click action from the registration status of the displayed
// device. Without a device, a client or a status it returns early and the button stays as it was.
void StatusController::refreshRegistrationButton()
{
    if (!currentlyDisplayed_)
        return;
    auto client = dataSource();
    if (!client)
        return;
    const std::optional<RegistrationStatus> status = DriverClientRegistrationService::getRegistrationStatusForDevice(client->handle(), *currentlyDisplayed_);
    if (!status)
        return;
    const ButtonConfig warning = ButtonConfig::notBorderedWithImage{QStringLiteral("exclamationmark.triangle.fill"),
                                                                    QuivenColor::Case::Peru, false, std::nullopt};
    const QString offline = QString::fromStdString(L10n::text("REGISTER_STATUS_OFFLINE_BTN", "Connection offline", ""));

    // An error outranks whatever the status says about registration. The click action holds its
    // own copy of the message, because status is gone by the time anyone clicks.
    if (status->error) {
        registerDeviceBtn->setText(offline);
        registerDeviceBtn->configure(warning);
        registerDeviceBtn->setToolTip(QString());
        registerDeviceBtn->setButtonAction([message = status->error->localizedDescription()] { showPlainAlert(message); });
        layoutViews();
        return;
    }
    // Neither an error nor an answer yet: the button keeps its previous look and action.
    if (!status->isRegistered)
        return;

    // The registration captures the device and what the button showed when it was configured.
    const bool registered = *status->isRegistered;
    // The action lives in the button and its coroutine may run on later, so the controller is held
    // weakly and tested before use.
    QPointer<StatusController> self(this);
    const auto registerAction = [self, fguid = *currentlyDisplayed_, registered] {
        // The coroutine takes its values as parameters, which are copied into its frame. Captures
        // would stay in the lambda object, which is gone once the click handler returns while the
        // coroutine may still be waiting.
        auto task = [](QPointer<StatusController> self, std::string fguid, bool registered) -> QCoro::Task<void> {
            // For a registered device the click ends here, so past this point registered is false
            // and the result is shown with true.
            if (!self || registered)
                co_return;
            auto client = self->dataSource();
            if (!client)
                co_return;
            // From here on self is not touched, so the controller may go away during the wait; the
            // result is shown all the same.
            const RegistrationStatus result = co_await client->registerDevice(fguid);
            // The button follows the announcement of the new status, not this answer.
            RegistrationService::showDeviceRegistrationResult(!registered, result.error);
        };
        // The task object is dropped on purpose: a QCoro task starts at once and runs to its end
        // without it.
        task(self, fguid, registered);
    };

    // A name too long for its column is cut: the whole of it is in the tooltip.
    registerDeviceBtn->setToolTip(QString());
    if (registered && status->registrationDisplayName) {
        const QString name = QString::fromStdString(*status->registrationDisplayName);
        registerDeviceBtn->configure(ButtonConfig::notBorderedWithMultilineOnly{name, kit::grayColor()});
        registerDeviceBtn->setToolTip(name);
        registerDeviceBtn->setButtonAction(registerAction);
    } else if (registered) {
        // Registered but without a display name: shown like a lost connection, and a click
        // explains it instead of starting a registration.
        registerDeviceBtn->setText(offline);
        registerDeviceBtn->configure(warning);
        registerDeviceBtn->setButtonAction([] {
            showPlainAlert(L10n::text("REGISTER_STATUS_NO_EMAIL_MESSAGE", "Device registration could not be verified.", ""));
        });
    } else {
        registerDeviceBtn->setText(QString::fromStdString(L10n::text("NOT_REGISTERED_STATUS_BTN", "Device unregistered", "")));
        registerDeviceBtn->configure(warning);
        registerDeviceBtn->setButtonAction(registerAction);
    }
    layoutViews();
}

// Moves the scrub row to the displayed device. The row is hidden and the old subscription replaced
// before the early returns, so that a missing device, client or publisher does not leave the
// former device's figures on screen.
void StatusController::subscribeScrubProgress()
{
    hideScrubProgress();
    scrubProgressSubscription = {};
    if (!currentlyDisplayed_)
        return;
    auto client = dataSource();
    if (!client)
        return;
    auto publisher = client->scrubProgressPublisherForDevice(*currentlyDisplayed_);
    if (!publisher)
        return;
    QPointer<StatusController> self(this);
    // Delivered on the main queue.
    scrubProgressSubscription = publisher->sink([self](const ScrubInfo& info) {
        if (self)
            self->updateScrubProgress(info);
    });
}

// Puts the row back to its starting state. Both tags go to 0, so neither the old job id nor the
// suspend action outlives the job they belonged to.
void StatusController::hideScrubProgress()
{
    scrubProgressBar->setProperty("animating", false);
    scrubProgressBar->setValue(0);
    setSymbol(scrubSuspendResumeButton, QStringLiteral("play.circle"));
    setTag(scrubSuspendResumeButton, 0);
    setTag(scrubProgressBytesText, 0);
    scrubUIStack->hide();
}

// Takes one progress report into the row. A report lacking any of the fields used here hides the
// row instead of showing part of it.
void StatusController::updateScrubProgress(const ScrubInfo& info)
{
    if (!info.jobid || !info.state || !info.info || !info.info->todo || !info.info->live || !info.info->type) {
        hideScrubProgress();
        return;
    }
    const int64_t live = *info.info->live;
    const int64_t todo = *info.info->todo;
    const QString liveText = QString::fromStdString(byteCountText(live));
    const QString todoText = QString::fromStdString(byteCountText(todo));
    const int maximum = scrubProgressBar->maximum();
    // The device's figures may be inconsistent (nothing live, or more to do than live): the bar
    // then stays within its range instead of taking a fraction that is no number or out of it.
    double fraction = live > 0 ? 1.0 - double(todo) / double(live) : 0.0;
    if (!std::isfinite(fraction))
        fraction = 0.0;
    // With 200 live and 50 to do the fraction is 0.75. With 300 to do it would be -0.5 and becomes
    // 0; with -50 to do it would be 1.25 and becomes 1.
    fraction = std::clamp(fraction, 0.0, 1.0);

    // Comes before the return below, so the button and the description turn to paused even when
    // the figures are left alone.
    showScrubState(*info.state, *info.info->type);
    // A visible row that goes idle keeps its last byte counts, bar position and job id. A hidden
    // row goes on, so that a scrub already paused when first reported is filled in and shown.
    if (!scrubUIStack->isHidden() && *info.state == JobState::idle)
        return;
    scrubProgressBytesText->setText(QString::fromStdString(
        L10n::text("STATUS_SCRUB_BYTES", "%@ of %@ remaining", "", {todoText.toStdString(), liveText.toStdString()})));
    // The label carries the job id for scrubSuspendResumeButtonClicked, which reads it back from
    // here.
    setTag(scrubProgressBytesText, *info.jobid);
    // Rounds to the nearest step: on a bar from 0 to 100 a fraction of 0.756 gives 76.
    scrubProgressBar->setValue(scrubProgressBar->minimum() + int(std::lround(fraction * (maximum - scrubProgressBar->minimum()))));
    if (scrubUIStack->isHidden()) {
        scrubProgressBar->setProperty("animating", true);
        scrubUIStack->show();
    }
}

// The button's symbol and tag stand for what a click will do, not for the present state: play and
// 0 resume, pause and 1 suspend. Every state other than idle counts as running.
void StatusController::showScrubState(JobState state, JobInfoScrubType type)
{
    if (state == JobState::idle) {
        setSymbol(scrubSuspendResumeButton, QStringLiteral("play.circle"));
        setTag(scrubSuspendResumeButton, 0);
        scrubProgressDescription->setText(QString::fromStdString(L10n::text("STATUS_SCRUB_IDLE", "Data scrub paused...", "")));
        return;
    }
    setSymbol(scrubSuspendResumeButton, QStringLiteral("pause.circle"));
    setTag(scrubSuspendResumeButton, 1);
    scrubProgressDescription->setText(
        QString::fromStdString(L10n::text("STATUS_SCRUB_TITLE", "%@...", "", {localizedDescription(type)})));
}

// Reads the action from the button's tag and the job from the byte label's tag, as the last
// progress report left them. The button is not changed here; it follows the next report.
void StatusController::scrubSuspendResumeButtonClicked()
{
    if (!currentlyDisplayed_)
        return;
    const qint64 t = tag(scrubSuspendResumeButton);
    const qint64 job = tag(scrubProgressBytesText);
    if (t != 0 && t != 1)
        return;
    const bool suspend = t == 1;
    // The device's job ids are 32-bit: a wider one cannot name a job there and is not cut down
    // to one that might name another.
    if (job < 0 || job > qint64(std::numeric_limits<uint32_t>::max())) {
        appLog().log(std::string(suspend ? "not suspending" : "not resuming") + " scrub: job id " + std::to_string(job) +
                     " is outside the device's 32-bit range\n");
        return;
    }
    auto client = dataSource();
    if (!client)
        return;
    // Captures only the flag, so it does not depend on the controller still being there when the
    // answer arrives. Success is not logged.
    const auto done = [suspend](std::optional<LocalizedError> error) {
        if (error)
            appLog().log(std::string(suspend ? "failed to suspend scrub: " : "failed to resume scrub: ") +
                         error->localizedDescription() + "\n");
    };
    // The range check above makes the narrowing to 32 bits lossless.
    if (suspend)
        client->suspendJobOnDevice(*currentlyDisplayed_, uint32_t(job), done);
    else
        client->resumeJobOnDevice(*currentlyDisplayed_, uint32_t(job), done);
}

}  // namespace quiven
