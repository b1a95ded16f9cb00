/*
 * Carries the status application from launch through its event loop to a bounded shutdown. run()
 * starts the loop, whose first turn logs the start, runs the keychain migrations and shows the
 * status item; finishLaunch() then connects the driver client, the preferences and the timers, at
 * once or when the item gets its button. From then on driver and preference callbacks post their
 * work to the main queue and reach the delegate through a QPointer, so one that arrives late finds
 * null and does nothing. SIGTERM and SIGINT are read from a descriptor and lead to terminate(),
 * which waits for the watch list before it ends the loop.
 */
#include "apps/status/LoginAppDelegate.h"

#include "account/UserAccountManager.h"
#include "apps/status/StatusItem.h"
#include "apps/status/StatusUserInterface.h"
#include "apps/status/WatchListService.h"
#include "deviceapi/DriverChange.h"
#include "driverclient/DriverClient.h"
#include "foundation/app/AppVersions.h"
#include "foundation/app/ApplicationFolder.h"
#include "foundation/app/DesktopLaunch.h"
#include "foundation/crash/CrashReporterManager.h"
#include "foundation/host/AppLog.h"
#include "foundation/preferences/Preferences.h"
#include "handoff/HandoffManager.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/DarkPalette.h"
#include "update/Update.h"
#include "notifications/UserNotificationsSender.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <filesystem>
#include <system_error>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quiven::status {

namespace {

using platform::dispatch::Queue;
using namespace std::chrono_literals;

// How long the shutdown waits for the watch-list service before the process ends anyway.
constexpr auto kStopAllBound = 5s;
// The delegate's class name as the platform reports it, under which it registers its callbacks.
constexpr const char* kCallbackName = "quiven_Status.LoginAppDelegate";

// The mask and the descriptor both take their set from here and have to agree: a signal that is
// blocked but not in the descriptor's set would go unheard, and one in that set but not blocked
// would still take its default action and kill the process.
sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

// Members are initialised in the header's order, not in the order of this list. The default update
// check copies dataSource_, so dataSource_ has to stay declared ahead of updates_, and options_
// ahead of both.
LoginAppDelegate::LoginAppDelegate(Options options)
    : options_(std::move(options)),
      dataSource_(options_.dataSource ? options_.dataSource
                                      : DriverClient::create("login", UserAccountManager::create(), true)),
      statusBarItem_(std::make_unique<StatusItem>(options_.offscreen ? StatusItem::Kind::offscreen : StatusItem::Kind::tray)),
      keychainMigrations_(options_.keychainMigrations ? *options_.keychainMigrations : currentKeychainMigrations()),
      updates_(options_.updateCheck ? options_.updateCheck
                                    : UpdateCheckSchedule::Check([source = dataSource_](std::function<void()> finished) {
                                          Update().checkForUpdates(source, true, std::move(finished));
                                      }),
               options_.clock)
{
    buildMenu();
}

LoginAppDelegate::~LoginAppDelegate()
{
    updates_.cancel();
    if (vorcastTimer_)
        vorcastTimer_->cancel();
    // The callbacks are registered in finishLaunch(), so a delegate that was still waiting for a
    // tray button has none to remove.
    if (launched_)
        dataSource_->removeCallback(kCallbackName);
    dataSource_->setUiDelegate({});
    if (quitSignals_ >= 0)
        ::close(quitSignals_);
}

void LoginAppDelegate::blockQuitSignals()
{
    const sigset_t set = quitSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int LoginAppDelegate::run()
{
    // Closing an alert closes the last window there is: that is no reason to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    installQuitSignals();
    applicationWillFinishLaunching();
    QTimer::singleShot(0, this, [this] { applicationDidFinishLaunching(); });
    // Tells terminate() that there is an event loop to end.
    running_ = true;
    const int status = QApplication::exec();
    running_ = false;
    return status;
}

void LoginAppDelegate::installQuitSignals()
{
    if (quitNotifier_)
        return;
    const sigset_t set = quitSignals();
    // Non-blocking mode is what lets the handler below read until nothing is left; a blocking
    // descriptor would hang the main thread on the read after the last signal.
    quitSignals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (quitSignals_ < 0)
        return;
    quitNotifier_ = new QSocketNotifier(quitSignals_, QSocketNotifier::Read, this);
    connect(quitNotifier_, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info;
        // Empties the descriptor, since the notifier fires again for as long as data is left.
        // SIGTERM and SIGINT pending together give two records but one terminate().
        while (::read(quitSignals_, &info, sizeof info) == sizeof info) {
        }
        terminate();
    });
}

void LoginAppDelegate::applicationWillFinishLaunching() { kit::applyDarkPalette(); }

void LoginAppDelegate::applicationDidFinishLaunching()
{
    logAppStarted();
    CrashReporterManager::start(kCrashReporterKey);
    runKeychainMigrations(keychainMigrations_);
    statusBarItem_->setVisible(Preferences::quivenMenuBar().wrappedValue().value_or(true));
    statusBarItem_->setMenu(statusBarMenu_.get());
    disconnectAllMenuItem_->setEnabled(false);
    launchAppMenuItem_->setEnabled(true);
    updateMenuItem_->setEnabled(true);
    if (!statusBarItem_->hasButton()) {
        // Without a tray host there is nowhere to show the item: the rest waits for one, so
        // that unlocking and captures still start when a host appears later.
        appLog().log("no status bar item button");
        // The connection fires once. The test inside keeps a button that appears during or after
        // the shutdown from starting services that terminate() has already gone past.
        connect(statusBarItem_.get(), &StatusItem::buttonAppeared, this, [this] {
            if (!launched_ && !terminated_)
                finishLaunch();
        }, Qt::SingleShotConnection);
        return;
    }
    finishLaunch();
}

void LoginAppDelegate::finishLaunch()
{
    launched_ = true;
    statusBarItem_->setImage(QString::fromLatin1(StatusMenuModel::normalIcon));
    QPointer<LoginAppDelegate> weak(this);
    // Wraps work as a preference observer. The value handed to the observer is dropped and work
    // reads the preference again on the main thread, so after two quick writes both runs may see
    // the later value; work must therefore be harmless when repeated.
    const auto onMain = [weak](std::function<void(LoginAppDelegate&)> work) {
        // Another program may write the shared preferences: the handler's thread is any.
        return [weak, work = std::move(work)](const std::optional<platform::defaults::Value>&) {
            Queue::main().async([weak, work] {
                if (weak)
                    work(*weak);
            });
        };
    };
    if (const auto& suite = Preferences::quivenMenuBar().container())
        prefMenuBarObserver_ = suite->observe(Preferences::quivenMenuBar().key(), onMain([](LoginAppDelegate& self) {
            self.statusBarItem_->setVisible(Preferences::quivenMenuBar().wrappedValue().value_or(false));
        }));

    // The baseline devicesChanged() compares with: devices already connected at launch do not
    // count as new. It has to be taken before the change callback is registered.
    deviceSnapshot_ = dataSource_->allDevices();
    watchListService_ = std::make_shared<WatchListService>(dataSource_, 30, 120, options_.clock);
    // The service and the list are parameters rather than captures because a coroutine copies its
    // parameters into its own frame, while captures would die with this temporary lambda at the
    // first suspension.
    [](std::shared_ptr<WatchListService> service, std::vector<std::string> devices) -> QCoro::Task<void> {
        co_await service->setConnectedDevices(std::move(devices));
    }(watchListService_, deviceSnapshot_);

    dataSource_->addCallback(kCallbackName, [weak](DriverChange change) {
        // On the driver queue: the delegate is only looked at on the main thread.
        if (changeNeedsHandling(change))
            Queue::main().async([weak, change] {
                if (weak)
                    weak->devicesChanged(change);
            });
    });
    dataSource_->addErrorCallback(kCallbackName, [weak](bool wrongDriver) {
        Queue::main().async([weak, wrongDriver] {
            if (weak)
                weak->handleDriverError(wrongDriver);
        });
    });
    userInterface_ = std::make_shared<StatusUserInterface>(this);
    dataSource_->setUiDelegate(userInterface_);
    dataSource_->setHandoffManager(std::make_shared<HandoffManager>(dataSource_, std::weak_ptr<HandoffManagerDelegate>()));

    refreshSignInState();
    // The account manager reads the key of its own environment; a change of any of them is a
    // sign-in or sign-out in the desktop application.
    for (const auto* user : {&Preferences::quivenLoggedInUser(), &Preferences::quivenLoggedInUserDevelopment(),
                             &Preferences::quivenLoggedInUserInternal(), &Preferences::quivenLoggedInUserBeta()})
        if (const auto& suite = user->container())
            prefCloudUserObserver_.push_back(suite->observe(user->key(), onMain([](LoginAppDelegate& self) {
                // Another user may hold the passkeys a refused container needs.
                self.forgetRefusals([](const ContainerKey&) { return true; });
                self.refreshSignInState();
            })));
    if (const auto& suite = Preferences::quivenUpdateAvailable().container())
        prefUpdateAvailableObserver_ =
            suite->observe(Preferences::quivenUpdateAvailable().key(), onMain([](LoginAppDelegate& self) {
                self.refreshUpdateItem(Preferences::quivenUpdateAvailable().wrappedValue());
            }));

    checkForUpdatesSoon();
    scheduleUpdateTimer(Preferences::quivenUpdateCheckInterval().wrappedValue().value_or(true),
                        Preferences::quivenLastUpdateCheck().wrappedValue());
    if (const auto& suite = Preferences::quivenUpdateCheckInterval().container())
        prefUpdateIntervalObserver_ =
            suite->observe(Preferences::quivenUpdateCheckInterval().key(), onMain([](LoginAppDelegate& self) {
                self.scheduleUpdateTimer(Preferences::quivenUpdateCheckInterval().wrappedValue().value_or(false),
                                         Preferences::quivenLastUpdateCheck().wrappedValue());
            }));

    startVorcastTimer();
    handleLoginItemMarker();
    UserNotificationsSender::shared().requestAuthorization([](bool) {});
    // Comes last, so a listener finds the services and observers in place; it is not emitted while
    // the launch still waits for a button.
    emit didLaunch();
}

// Acts only when the migrated preference is stored as false; absent counts as true. With false and
// a marker file, the file is removed and nothing opens; with false and no marker, the desktop
// application is launched. If the removal fails, the file stays and the next launch takes the same
// branch.
void LoginAppDelegate::handleLoginItemMarker()
{
    const auto folder = applicationSupportDirectory();
    if (!folder)
        return;
    if (Preferences::quivenLoginItemHasMigrated().wrappedValue().value_or(true))
        return;
    const std::filesystem::path marker = std::filesystem::path(*folder) / ".loginItemMigration";
    std::error_code ec;
    if (std::filesystem::exists(marker, ec)) {
        if (!std::filesystem::remove(marker, ec) || ec)
            appLog().log("failed to remove loginItemMigration file " + marker.string());
        return;
    }
    launchDesktopApp(std::nullopt, std::nullopt);
}

QCoro::Task<void> LoginAppDelegate::applicationWillTerminate()
{
    // The timers go first, so that neither starts new work while the service is stopping.
    updates_.cancel();
    if (vorcastTimer_)
        vorcastTimer_->cancel();
    // The local copy keeps the service alive across the suspension, even if the delegate is
    // destroyed meanwhile. The pointer is null when the launch never got as far as finishLaunch().
    if (auto service = watchListService_)
        co_await service->stopAll();
}

void LoginAppDelegate::terminate()
{
    // The nested loop below still delivers events, so a second signal can call this again during
    // the wait; it returns here.
    if (terminated_)
        return;
    terminated_ = true;
    // The process ends once the watch list has stopped, or after a bounded wait for it.
    struct Wait {
        bool stopped = false;
        // Becomes null when the loop below is destroyed. If the service needs 7 s, the wait ends
        // after 5 s, and the coroutine that resumes later finds no loop to quit. The shared Wait
        // outlives this call for the same reason.
        QPointer<QEventLoop> loop;
    };
    auto wait = std::make_shared<Wait>();
    // Runs at once up to its first suspension. With no service to stop it finishes before the test
    // below, and no nested loop is needed.
    [](QPointer<LoginAppDelegate> self, std::shared_ptr<Wait> wait) -> QCoro::Task<void> {
        if (self)
            co_await self->applicationWillTerminate();
        wait->stopped = true;
        if (wait->loop)
            wait->loop->quit();
    }(this, wait);
    if (!wait->stopped) {
        QEventLoop loop;
        wait->loop = &loop;
        // The loop is the timer's context: if the service stops after 1 s, the pending timeout
        // goes away with the loop.
        QTimer::singleShot(kStopAllBound, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The nested loop has returned by now, so this ends the one run() started. When terminate() is
    // called outside run(), there is no loop to end.
    if (running_)
        QCoreApplication::exit(0);
}

void LoginAppDelegate::checkForUpdatesSoon() { updates_.checkForUpdatesSoon(); }

void LoginAppDelegate::scheduleUpdateTimer(bool enabled, std::optional<platform::defaults::Date> lastCheck)
{
    updates_.scheduleUpdateTimer(enabled, lastCheck);
}

void LoginAppDelegate::handleDriverError(bool wrongDriver)
{
    // Only a wrong driver opens the desktop application, at its usage tab; any other driver error
    // is ignored here.
    if (wrongDriver)
        launchDesktopApp(NavigationTab::usage, std::nullopt);
}

}  // namespace quiven::status
