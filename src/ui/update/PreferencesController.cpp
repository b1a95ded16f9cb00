/*
 * Shows the app's settings, stores each box as it is clicked, and runs update checks.
 * viewDidLoad() builds the controls, fills them from the stored keys and then observes three of
 * those keys, so changes made elsewhere reach the pane through showUpdateStatus() and
 * loadAccount(). The check button's enabled state doubles as the mark of a running check:
 * generalCheckNowClicked() disables it and the check's completion enables it again. Observers and
 * that completion hop to the main queue and test a QPointer before they touch a widget.
 */
#include "ui/update/PreferencesController.h"

#include "account/UserAccountManager.h"
#include "shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "foundation/NavigationTab.h"
#include "foundation/host/HostInfo.h"
#include "foundation/preferences/AppGroupDefaults.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/StoryboardManager.h"

#include <QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPalette>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>

namespace quiven {

namespace {

using platform::dispatch::Queue;

QLabel* sectionHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame is drawn in the foreground colour, so the role sets the line's shade.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A button with the room a dialog's buttons have, wide enough for each of its titles.
void fitButton(QPushButton* button, std::initializer_list<QString> titles)
{
    const QFontMetrics metrics(button->font());
    int widest = 0;
    for (const QString& t : titles)
        widest = std::max(widest, metrics.horizontalAdvance(t));
    // The 32 pixels are the room on both sides together. A widest title of 50 gives 82 and is
    // raised to 96; one of 80 gives 112. Measuring all the titles keeps the check button's minimum
    // width the same when its text changes.
    button->setMinimumWidth(std::max(96, widest + 32));
    button->setMinimumHeight(std::max(28, button->sizeHint().height()));
}

// A box's reading of its key: on when the key was never written.
Qt::CheckState boxState(const std::optional<bool>& stored)
{
    return stored.value_or(true) ? Qt::Checked : Qt::Unchecked;
}

}  // namespace

PreferencesController::PreferencesController(QWidget* parent)
    : ViewController(parent),
      checkNowTitle(QString::fromStdString(L10n::text("PREFS_CHECK_NOW", "Check Now", ""))),
      updateNowTitle(QString::fromStdString(L10n::text("PREFS_UPDATE_NOW", "Update Now", ""))),
      lastCheckedTitle(QString::fromStdString(L10n::text("PREFS_LAST_CHECKED", "Last checked: %@", ""))),
      updateAvailableTitle(QString::fromStdString(L10n::text("PREFS_UPDATE_AVAILABLE", "Update Available", "")))
{
    setObjectName("settingsController");
}

void PreferencesController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::settingsController, SceneIdentifier::settingsController,
                                     [] { return new PreferencesController; });
}

void PreferencesController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(10);

    viewTitle = new QLabel(QString::fromStdString(L10n::text("PREFS_TITLE", "Settings", "")), this);
    viewTitle->setObjectName("viewTitle");
    QFont titleFont = viewTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    viewTitle->setFont(titleFont);
    layout->addWidget(viewTitle);
    layout->addSpacing(6);

    layout->addWidget(sectionHeading(QString::fromStdString(L10n::text("PREFS_SOFTWARE_UPDATE", "Software Update", "")), this));
    generalCheckInterval = new QCheckBox(
        QString::fromStdString(L10n::text("PREFS_CHECK_AUTOMATICALLY", "Check for updates automatically", "")), this);
    generalCheckInterval->setObjectName("generalCheckInterval");
    layout->addWidget(generalCheckInterval);
    auto* checkRow = new QHBoxLayout;
    generalLastChecked = new QLabel(this);
    generalLastChecked->setObjectName("generalLastChecked");
    generalLastChecked->setForegroundRole(QPalette::PlaceholderText);
    generalCheckNow = new QPushButton(checkNowTitle, this);
    generalCheckNow->setObjectName("generalCheckNow");
    fitButton(generalCheckNow, {checkNowTitle, updateNowTitle});
    checkRow->addWidget(generalLastChecked, 1);
    checkRow->addWidget(generalCheckNow);
    layout->addLayout(checkRow);
    layout->addSpacing(6);
    layout->addWidget(separator(this));

    layout->addWidget(sectionHeading(QString::fromStdString(L10n::text("PREFS_MENU_BAR", "Tray", "")), this));
    generalShowInMenuBar = new QCheckBox(QString::fromStdString(L10n::text("PREFS_SHOW_IN_MENU_BAR", "Show quiven in the tray", "")),
                                         this);
    generalShowInMenuBar->setObjectName("generalShowInMenuBar");
    generalLaunchWhenConnected = new QCheckBox(
        QString::fromStdString(L10n::text("PREFS_LAUNCH_WHEN_CONNECTED", "Open quiven Utility when a device is connected", "")), this);
    generalLaunchWhenConnected->setObjectName("generalLaunchWhenConnected");
    layout->addWidget(generalShowInMenuBar);
    layout->addWidget(generalLaunchWhenConnected);
    layout->addSpacing(6);
    layout->addWidget(separator(this));

    layout->addWidget(sectionHeading(QString::fromStdString(L10n::text("PREFS_ACCOUNT", "Account", "")), this));
    auto* accountRow = new QHBoxLayout;
    connectBtn = new QPushButton(QString::fromStdString(L10n::text("PREFS_CONNECT_ACCOUNT", "Connect Account…", "")), this);
    connectBtn->setObjectName("connectBtn");
    userLabel = new QLabel(this);
    userLabel->setObjectName("userLabel");
    userLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    signOutBtn = new QPushButton(QString::fromStdString(L10n::text("PREFS_SIGN_OUT", "Sign Out", "")), this);
    signOutBtn->setObjectName("signOutBtn");
    fitButton(connectBtn, {connectBtn->text()});
    fitButton(signOutBtn, {signOutBtn->text()});
    accountRow->addWidget(connectBtn);
    accountRow->addWidget(userLabel, 1);
    accountRow->addWidget(signOutBtn);
    accountRow->addStretch(0);
    layout->addLayout(accountRow);
    layout->addStretch(1);

    // clicked, unlike a state signal, stays silent when refreshControls() sets the boxes. Filling
    // the pane therefore writes nothing, and a key that was never written stays so although its
    // box shows on.
    connect(generalCheckInterval, &QCheckBox::clicked, this, [this] { generalCheckIntervalChanged(); });
    connect(generalShowInMenuBar, &QCheckBox::clicked, this, [this] { generalShowInMenuBarChanged(); });
    connect(generalLaunchWhenConnected, &QCheckBox::clicked, this, [this] { generalLaunchWhenConnectedChanged(); });
    // The button passes itself as the sender, which marks the check as the user's own.
    connect(generalCheckNow, &QPushButton::clicked, this, [this] { generalCheckNowClicked(generalCheckNow); });
    connect(connectBtn, &QPushButton::clicked, this, [this] { didTapConnectBtn(); });
    connect(signOutBtn, &QPushButton::clicked, this, [this] { signOutClicked(); });

    // Run before the account is known, so the pane shows the connect button until loadAccount()
    // has an answer.
    updateAccountControls();
    refreshControls();
    loadAccount();

    // Without the group's store there is nothing to observe; the pane then catches up only when it
    // appears again or a check of its own ends.
    const AppGroupDefaults suite = AppGroupDefaults::appGroup();
    if (!suite.defaults())
        return;
    // Taken before the observers are set up, so an update already waiting when the pane loads does
    // not count as new and starts no check.
    lastSeenUpdateAvailable_ = suite.quivenUpdateAvailable();
    QPointer<PreferencesController> self(this);
    // Each handler takes its own turn of the main queue and reads what the key holds then.
    prefUpdateAvailableObserver.emplace(suite.observeQuivenUpdateAvailable([self](const std::optional<Date>&) {
        Queue::main().async([self] {
            if (self)
                self->updateAvailableChanged(AppGroupDefaults::appGroup().quivenUpdateAvailable());
        });
    }));
    // The handler passes on the waiting update, not the date that changed: a waiting update hides
    // that date, and showUpdateStatus() reads the date itself when it needs it.
    prefUpdateCheckObserver.emplace(suite.observeQuivenLastUpdateCheck([self](const std::optional<Date>&) {
        Queue::main().async([self] {
            if (self)
                self->showUpdateStatus(AppGroupDefaults::appGroup().quivenUpdateAvailable());
        });
    }));
    // The key's change is only a signal; the address shown comes from the account manager.
    prefCloudUserObserver.emplace(suite.observeQuivenLoggedInUser([self](const std::optional<std::string>&) {
        Queue::main().async([self] {
            if (self)
                self->loadAccount();
        });
    }));
}

void PreferencesController::viewWillAppear()
{
    // The tray, launch and automatic-check boxes have no observer, so changes made to their keys
    // elsewhere show up here.
    refreshControls();
    // Asked again on each appearance, since at load time the data source may not have been there.
    loadAccount();
    if (isMacOSOlderThan13())
        viewTitle->setText(QString::fromStdString(L10n::text("MAIN_MENU_PREFERENCES", "Preferences", "")));
}

void PreferencesController::updateAvailableChanged(const std::optional<Date>& value)
{
    // The text and the button follow the key even when no check starts below.
    showUpdateStatus(value);
    // Only a waiting update the pane has not seen yet starts a check: the same date written
    // again, a removal, a check of the pane's still running, or the update window already
    // showing what waits (the main window writes the key as it opens that window for a check's
    // findings, the pane's own included) start none. So a waiting update leads to one check.
    const bool fresh = value && value != lastSeenUpdateAvailable_;
    // Stored before the tests below, so an update that may not start a check now does not start
    // one when the same date is written again. A removal stores empty, so the same date after a
    // removal counts as fresh.
    lastSeenUpdateAvailable_ = value;
    if (!fresh || !AppGroupDefaults::appGroup().quivenUpdateCheckInterval() || isChecking())
        return;
    if (AppDelegateBase* delegate = appDelegate(); delegate && delegate->updateWindowOpen)
        return;
    // Passing the pane itself as the sender is what marks an automatic check.
    generalCheckNowClicked(this);
}

// The box shows on while its key is missing, so the first click then stores false and the next one
// true. The two handlers below work the same way.
void PreferencesController::generalShowInMenuBarChanged()
{
    Preferences::quivenMenuBar().setWrappedValue(generalShowInMenuBar->checkState() == Qt::Checked);
}

void PreferencesController::generalLaunchWhenConnectedChanged()
{
    Preferences::quivenLaunchWhenConnected().setWrappedValue(generalLaunchWhenConnected->checkState() == Qt::Checked);
}

void PreferencesController::generalCheckIntervalChanged()
{
    Preferences::quivenUpdateCheckInterval().setWrappedValue(generalCheckInterval->checkState() == Qt::Checked);
}

void PreferencesController::didTapConnectBtn()
{
    // Only the key for the tab is written; the pane opens nothing itself.
    Preferences::quivenLaunchTab().setWrappedValue(std::string(rawValue(NavigationTab::account)));
}

void PreferencesController::signOutClicked()
{
    AppDelegateBase* delegate = appDelegate();
    // Goes through the menu's own item, so both places share one way of signing out. Without a
    // delegate or an item nothing happens. The labels are not changed here; they follow when the
    // logged-in user's key changes.
    if (QAction* item = delegate ? delegate->signOutInMenuItem() : nullptr)
        item->trigger();
}

void PreferencesController::generalCheckNowClicked(QObject* sender)
{
    // The button is read below and does not exist before the view is loaded.
    loadViewIfNeeded();
    // True for a check the pane starts by itself, false for one from the button.
    const bool notify = sender == this;
    // A disabled button means a check is running, so a second request is dropped.
    if (!generalCheckNow->isEnabled())
        return;
    // Tested before the button is disabled: only the check's completion enables it again, so a
    // return after that point would leave it locked.
    std::shared_ptr<DriverClient> source = dataSource_.lock();
    if (!source)
        return;
    generalCheckNow->setEnabled(false);
    // Counts the checks really started, not the requests turned away above.
    ++checksStarted_;
    QPointer<PreferencesController> self(this);
    update.checkForUpdates(source, notify, [self] {
        Queue::main().async([self] {
            if (!self)
                return;
            const auto now = std::chrono::system_clock::now();
            self->generalCheckNow->setEnabled(true);
            // Stored before showUpdateStatus(), which reads this key for its text; the other way
            // round the label would show the previous check's time.
            Preferences::quivenLastUpdateCheck().setWrappedValue(now);
            self->showUpdateStatus(Preferences::quivenUpdateAvailable().wrappedValue());
        });
    });
}

// Before the view is loaded there is no button, and the answer is false.
bool PreferencesController::isChecking() const { return generalCheckNow && !generalCheckNow->isEnabled(); }

void PreferencesController::setUserIsLoggedIn(std::optional<bool> value)
{
    // Empty means not known yet and is shown as signed out. A value set before the view is loaded
    // is kept, and viewDidLoad() applies it.
    userIsLoggedIn_ = value;
    updateAccountControls();
}

void PreferencesController::updateAccountControls()
{
    // The controls are made together in viewDidLoad(), so one null pointer stands for all of them.
    if (!connectBtn)
        return;
    const bool signedIn = userIsLoggedIn_.value_or(false);
    // The connect button and the pair of address and sign-out button share one row, and exactly
    // one side is visible at a time.
    connectBtn->setHidden(signedIn);
    userLabel->setHidden(!signedIn);
    signOutBtn->setHidden(!signedIn);
}

QString PreferencesController::formattedDate(const std::optional<Date>& date) const
{
    if (!date)
        return QString::fromStdString(L10n::text("PREF_DATE_NEVER", "Never", "Never"));
    // Qt counts in whole milliseconds since the epoch, so finer parts are cut off. The result is
    // shown in local time.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms);
    // The default locale gives the month's name and the form of the time, while the order of day,
    // month and year is fixed: in English the fifth of March starts with "5 Mar".
    const QLocale locale;
    // A medium date (the month by its short name) and a short time.
    return locale.toString(when.date(), "d MMM yyyy") + ", " + locale.toString(when.time(), QLocale::ShortFormat);
}

void PreferencesController::refreshControls()
{
    // Does nothing before the view is loaded; viewDidLoad() calls it once the controls exist.
    if (!generalCheckNow)
        return;
    showUpdateStatus(Preferences::quivenUpdateAvailable().wrappedValue());
    generalShowInMenuBar->setCheckState(boxState(Preferences::quivenMenuBar().wrappedValue()));
    generalLaunchWhenConnected->setCheckState(boxState(Preferences::quivenLaunchWhenConnected().wrappedValue()));
    generalCheckInterval->setCheckState(boxState(Preferences::quivenUpdateCheckInterval().wrappedValue()));
}

void PreferencesController::showUpdateStatus(const std::optional<Date>& updateAvailable)
{
    if (!generalCheckNow)
        return;
    // Only the presence of the date counts; its value is not shown. A waiting update takes the
    // place of the last check's time and turns the button into the one that updates.
    if (updateAvailable) {
        generalCheckNow->setText(updateNowTitle);
        generalLastChecked->setText(updateAvailableTitle);
        return;
    }
    generalCheckNow->setText(checkNowTitle);
    // With no check on record formattedDate() gives its "Never" text, so the English label reads
    // "Last checked: Never".
    generalLastChecked->setText(QString::fromStdString(L10n::format(
        lastCheckedTitle.toStdString(), {formattedDate(Preferences::quivenLastUpdateCheck().wrappedValue()).toStdString()})));
}

void PreferencesController::loadAccount()
{
    std::shared_ptr<DriverClient> source = dataSource_.lock();
    // Without a data source the account row keeps what it shows.
    if (!source || !userLabel)
        return;
    QPointer<PreferencesController> self(this);
    // The coroutine takes its values as parameters because these are copied into its frame.
    // Captures would live in the lambda object, which is gone once this statement ends, while the
    // coroutine may still be waiting. The task is not kept: a QCoro task starts at once and runs
    // on without its handle.
    [](QPointer<PreferencesController> self, std::shared_ptr<UserAccountManager> manager) -> QCoro::Task<void> {
        std::optional<std::string> email;
        // Without a manager or an account the address stays empty, and the pane shows itself as
        // signed out.
        if (manager)
            if (auto account = co_await manager->refreshAccountIfNeeded())
                email = account->email();
        // The pane can be deleted during the wait above, so the test has to come after it.
        if (!self)
            co_return;
        // Set before the row is switched over, so the label never appears with an earlier address;
        // signing out empties it.
        self->userLabel->setText(email ? QString::fromStdString(*email) : QString());
        self->setUserIsLoggedIn(email.has_value());
    }(self, source->userAccountManager());
}

QString PreferencesController::lastCheckText() const { return generalLastChecked ? generalLastChecked->text() : QString(); }

}  // namespace quiven
