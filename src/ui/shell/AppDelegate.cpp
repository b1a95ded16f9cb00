/*
 * Wires the process together, takes it through launch and funnels each way of ending it into one
 * quit path. The constructor registers lazy service factories, builds the menu and installs an
 * application-wide event filter; run() then enters the event loop, whose first turn starts the
 * launch sequence. The launch steps depend on their order, and any step that asks to quit is
 * followed by a look at terminated_, so nothing later starts in a process that is ending. Signals,
 * platform quit events and the last window closing all reach requestQuit(). The flags running_,
 * launched_ and terminated_ tell these paths which stage the process is in.
 */
#include "ui/shell/AppDelegate.h"

#include "account/UserAccountManager.h"
#include "alert/UserAlert.h"
#include "cloud/core/CloudEnvironments.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "deviceaccount/registration/DriverClientRegistrationService.h"
#include "shell/AppTerminationManager.h"
#include "shell/Container.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "foundation/app/AppVersions.h"
#include "foundation/crash/CrashReporterManager.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "foundation/logs/SavedLogs.h"
#include "foundation/preferences/Preferences.h"
#include "handoff/HandoffManager.h"
#include "handoff/HandoffSessionsViewModel.h"
#include "onboarding/OnboardingManager.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/sound/Sound.h"
#include "ui/handoff/HandoffSessionsWindowController.h"
#include "ui/kit/DarkPalette.h"
#include "ui/kit/MainWindow.h"
#include "ui/onboarding/OnboardingWindow.h"
#include "ui/shell/AboutViewController.h"
#include "ui/shell/MainViewController.h"
#include "ui/shell/WindowController.h"
#include "notifications/UserNotificationsSender.h"

#include <QCoroTask>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>

#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quiven::shell {

namespace {

using namespace std::chrono_literals;
namespace un = platform::usernotifications;

// Saved logs older than this go; the clean-up runs at launch and then daily.
constexpr double kSavedLogsLifetime = 604800;
// One day between runs; the lifetime above is seven times as long (7 × 86400 = 604800).
constexpr auto kCleanLogsInterval = 86400s;

// The write end of the pipe the signal handler wakes the main thread through.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed: no Qt,
// no logging, no allocation. The real work happens in the socket notifier's slot on the main
// thread.
void onQuitSignal(int)
{
    // The value does not matter: the reader throws the byte away and takes its arrival as the
    // message.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &c, 1);
}

}  // namespace

// The factories come first because everything after them may resolve from the container. The menu
// is built before any window exists, so its actions look up the main view controller when they are
// triggered.
AppDelegate::AppDelegate()
    : container(std::make_shared<Container>()),
      launchOptions(Preferences::shared()),
      handoffSessionsViewModel(std::make_shared<HandoffSessionsViewModel>())
{
    container->registerFactory<UserAccountManager>([](Container&) { return UserAccountManager::create(); });
    container->registerFactory<DriverClient>([](Container& c) {
        auto client = DriverClient::create("main", c.resolve<UserAccountManager>(), true);
        // Registering devices, and reading how the cloud sees them, go through the client's
        // registration service: without it every such call fails as if the driver were gone.
        DriverClientRegistrationService::install(client);
        return client;
    });
    container->registerFactory<ProvisioningService>([](Container& c) {
        return ProvisioningService::create(c.resolve<DriverClient>(), c.resolve<UserAccountManager>());
    });
    // Resolving this one pulls in the three services above it, since each factory resolves what it
    // needs when it runs and not when it is registered.
    container->registerFactory<OnboardingManager>([](Container& c) {
        return std::make_shared<OnboardingManager>(c.resolve<DriverClient>(), c.resolve<UserAccountManager>(),
                                                   c.resolve<ProvisioningService>());
    });
    MainViewController::registerScenes();
    AboutViewController::registerScene();
    installOnboardingWindowFactory();
    buildMainMenu();
    installAppDelegate(this);
    // A filter on the application object sees the events of every object in the main thread, which
    // is how eventFilter() learns of any window closing.
    qApp->installEventFilter(this);
}

AppDelegate::~AppDelegate()
{
    qApp->removeEventFilter(this);
    // Cleared only if it is still this object, so that a delegate installed later by someone else
    // is kept.
    if (un::NotificationCenter::current().delegate() == this)
        un::NotificationCenter::current().setDelegate(nullptr);
    if (auto manager = onboardingManager_.lock(); manager && manager->delegate() == this)
        manager->setDelegate(nullptr);
    if (cleanLogsTimer)
        cleanLogsTimer->cancel();
    // A QPointer turns null when its widget has gone, so deleting through it does nothing if the
    // window was already destroyed. The same holds for the menu bar below.
    delete aboutWindow.data();
    kit::setMainMenu(nullptr);
    delete mainMenu_.data();
    // The windows go here, in the body, while the container and the view model they were given are
    // still members of a living object.
    mainWC.reset();
    handoffSessionsWindowController.reset();
    // A notifier exists only if the handlers were installed, so the default actions come back only
    // in that case. Without this a later signal would write a byte nobody reads.
    if (signalNotifier_) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
    }
}

int AppDelegate::run()
{
    installQuitHandling();
    applicationWillFinishLaunching();
    // Queued now but run by the first turn of exec(), so running_ is already true and a quit asked
    // for during launch has a loop to end.
    QTimer::singleShot(0, this, [this] { applicationDidFinishLaunching(); });
    running_ = true;
    const int status = QApplication::exec();
    running_ = false;
    return status;
}

void AppDelegate::applicationWillFinishLaunching()
{
    kit::applyDarkPalette();
    platform::defaults::Defaults::standard().set("NSFullScreenMenuItemEverywhere", platform::defaults::Value(false));
}

// The order matters: options that end the run come first, then the login items, and only then the
// timer, the windows and onboarding. A quit request can be refused by
// applicationShouldTerminate(), so each early return tests terminated_ instead of assuming the
// request succeeded.
void AppDelegate::applicationDidFinishLaunching()
{
    const Preferences& options = launchOptions;
    if (options.quivenLaunchResetDefaults) {
        Preferences::resetDefaults();
        appLog().log("UserDefaults preferences have been reset");
        requestQuit();
        if (terminated_)
            return;
    }
    Preferences::quivenHideFaultsForDevices().setWrappedValue(Preferences::Strings{});
    const bool disableLoginItem = options.quivenLaunchDisableLoginItem;
    const bool migration = options.quivenLaunchLoginItemMigration;
    // No stored value counts as not migrated, so a first launch registers both items.
    const bool hasMigrated = Preferences::quivenLoginItemHasMigrated().wrappedValue().value_or(false);
    logAppStarted();
    // This can hold the main thread. Each of the two services may wait out
    // serviceUnregisterTimeout(), 2 × 10 s by default, and if the migration fails
    // checkLoginItems() tries it once more, for up to 40 s in all.
    if (!hasMigrated || migration) {
        migrateLoginItems();
        if (terminated_)
            return;
    }
    checkLoginItems(disableLoginItem);
    if (terminated_)
        return;

    CrashReporterManager::start();

    // Fires right away, then daily: old logs go at launch, not a day later.
    cleanLogsTimer = std::make_unique<platform::dispatch::Timer>(platform::dispatch::Queue::global(platform::dispatch::QoS::Background));
    // Captures nothing, since it runs on a background queue and must not touch the delegate.
    cleanLogsTimer->setHandler([] { cleanSavedLogsInBackground(kSavedLogsLifetime); });
    cleanLogsTimer->schedule(0s, kCleanLogsInterval, 0s);
    cleanLogsTimer->resume();

    handoffSessionsWindowController = std::make_unique<HandoffSessionsWindowController>(handoffSessionsViewModel);

    if (QMenuBar* menu = mainMenu()) {
        configureMenuItems(menu->actions());
        if (isMacOSOlderThan13() && ViewSettingsMenuItem)
            ViewSettingsMenuItem->setText(QString::fromStdString(L10n::text(
                "ViewMenuSettings", "Preferences", "Previous version of macos wording for the settings menu item in the View menu")));
    }

    QPointer<AppDelegate> weak(this);
    UserNotificationsSender::shared().requestAuthorization([weak](bool granted) {
        // The centre's queue: the delegate is installed from there, and only while it lives.
        platform::dispatch::Queue::main().async([weak, granted] {
            // Tested on the main queue, where the delegate is also destroyed, so it cannot
            // disappear between the test and the call.
            if (weak && granted)
                un::NotificationCenter::current().setDelegate(weak.data());
        });
    });
    un::NotificationCenter::current().setApplicationActivity(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });

    mainWC = std::make_unique<WindowController>(container);
    if (mainMenu_ && mainWC->window())
        mainWC->attachMenuBar(mainMenu_.data());

    auto onboarding = container->resolve<OnboardingManager>();
    // Set before startIfNeeded() runs, so that the closing of the onboarding window is reported
    // here.
    onboarding->setDelegate(this);
    onboardingManager_ = onboarding;
    showMainWindow();
    tellOfCloudTableProblem();

    // The lambda captures nothing on purpose: its closure dies at the end of this statement while
    // the coroutine may still be suspended. Parameters are copied into the coroutine's frame and
    // stay valid. The launch does not wait for the answer, so didLaunch may be called before
    // onboarding appears.
    [](QPointer<AppDelegate> self, std::shared_ptr<OnboardingManager> manager) -> QCoro::Task<void> {
        const bool show = co_await manager->startIfNeeded();
        if (show && self)
            manager->present(self->mainWC ? self->mainWC->window() : nullptr);
    }(weak, onboarding);

    // The hand-over manager reports to the sessions list, which the sessions window follows.
    auto driverClient = container->resolve<DriverClient>();
    driverClient->setHandoffManager(std::make_shared<HandoffManager>(driverClient, handoffSessionsViewModel));

    // From here on, closing the last window counts as a quit request.
    launched_ = true;
    if (didLaunch)
        didLaunch();
}

// A cloud table that could not be read is no reason to stop; the user hears once, at launch,
// which file it was and what the application runs with instead.
void AppDelegate::tellOfCloudTableProblem()
{
    const auto& problem = CloudEnvironments::processProblem();
    if (!problem)
        return;
    UserAlert::Parameters alert;
    alert.style = AlertStyle::warning;
    alert.message = L10n::text("CLOUD_ENVIRONMENTS_UNREADABLE_MSG", "The cloud settings could not be read.", "");
    // With built-in settings to fall back on the cloud still works; otherwise the user is told
    // that it does not.
    const std::string instead =
        problem->builtIn
            ? L10n::text("CLOUD_ENVIRONMENTS_BUILT_IN_INFO", "quiven uses its built-in cloud settings instead.", "")
            : L10n::text("CLOUD_ENVIRONMENTS_NONE_INFO",
                         "quiven works without quiven Cloud until the settings are repaired.", "");
    alert.information = problem->reason + "\n\n" + instead;
    alert.firstAction = [] {};
    UserAlert::show(std::move(alert));
}

// Refuses with a beep while the termination manager objects or an update window is open; the
// process then simply goes on.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    if (!AppTerminationManager::shared().canTerminate() || updateWindowOpen) {
        platform::sound::Sound::beep();
        return TerminateReply::terminateCancel;
    }
    return TerminateReply::terminateNow;
}

void AppDelegate::applicationWillTerminate()
{
    if (cleanLogsTimer) {
        cleanLogsTimer->cancel();
        cleanLogsTimer.reset();
    }
}

void AppDelegate::terminate()
{
    // A second request after a granted one does nothing. The flag is set before the clean-up, so a
    // call made from within it returns here too.
    if (terminated_)
        return;
    terminated_ = true;
    applicationWillTerminate();
    // Only a running event loop is ended: asking one to end before it runs would make every
    // later loop of the thread (a nested wait among them) return at once.
    if (running_)
        AppDelegateBase::terminate();
}

// Makes the window controller if there is none yet, so callers need not check first.
void AppDelegate::showMainWindow()
{
    if (!mainWC)
        mainWC = std::make_unique<WindowController>(container);
    mainWC->showWindow();
}

MainViewController* AppDelegate::mainViewController() const { return mainWC ? mainWC->mainViewController() : nullptr; }

void AppDelegate::onboardingWindowDidClose()
{
    updateSignOutInMenuItem();
    showMainWindow();
}

void AppDelegate::removeSuppressedSetupDevice(const std::string& fguid)
{
    container->resolve<OnboardingManager>()->suppressedSetupDevices.erase(fguid);
}

void AppDelegate::willPresent(un::NotificationCenter&, const un::Notification&,
                              std::function<void(un::PresentationOptions)> completion)
{
    // Computed off the main thread, as the centre lets the answer come from anywhere.
    platform::dispatch::Queue::global().async([completion = std::move(completion)] {
        completion(un::presentationBanner | un::presentationBadge | un::presentationList);
    });
}

void AppDelegate::installQuitHandling()
{
    // Closing the last window, a signal and the platform's quit are quit requests like the Quit
    // item: each passes applicationShouldTerminate().
    QApplication::setQuitOnLastWindowClosed(false);
    // The socket pair must exist before the handlers are installed, as they write to it. If it
    // cannot be made, the signals keep their default action; the notifier test keeps a second call
    // from installing everything twice.
    if (!signalNotifier_ && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) == 0) {
        signalNotifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
            char c;
            // Takes one byte per activation. A second signal leaves a second byte, which activates
            // the notifier again.
            [[maybe_unused]] const auto n = ::read(gSignalPipe[0], &c, 1);
            requestQuit();
        });
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        // System calls interrupted by the signal resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Swallowing the event keeps Qt from ending the loop by itself, which would bypass the refusal
    // check.
    if (watched == qApp && event->type() == QEvent::Quit) {
        requestQuit();
        return true;
    }
    // The close event arrives while the window is still visible, and the window may yet refuse it,
    // so the count waits for the next turn of the loop. The widget test must precede the cast.
    if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        QTimer::singleShot(0, this, [this] { lastWindowMayHaveClosed(); });
    return QObject::eventFilter(watched, event);
}

void AppDelegate::lastWindowMayHaveClosed()
{
    // Before the launch has ended no window need be open (the alerts of the login items come
    // first).
    if (!launched_ || terminated_ || !applicationShouldTerminateAfterLastWindowClosed())
        return;
    // One ordinary visible window is enough to stay. Popups, tool tips, splash screens and a menu
    // bar without a parent are top-level widgets too but do not count.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
            !qobject_cast<QMenuBar*>(w))
            return;
    }
    requestQuit();
}

// Without a main view controller the action is dropped silently.
void AppDelegate::toMainViewController(const std::function<void(MainViewController&)>& action)
{
    if (MainViewController* controller = mainViewController())
        action(*controller);
}

double serviceUnregisterTimeout()
{
    if (const char* text = std::getenv("QUIVEN_SERVICE_UNREGISTER_TIMEOUT")) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        // The whole text must be a number above 0 and below 86400: "2.5" gives 2.5, while "5s",
        // "0", "86400" and an empty text all fall through to 10. The upper bound also shuts out
        // infinity, and NaN fails both comparisons.
        if (end != text && *end == '\0' && seconds > 0 && seconds < 86400)
            return seconds;
    }
    return 10;
}

}  // namespace quiven::shell
