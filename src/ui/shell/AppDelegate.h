// The desktop application's delegate: it owns the registry of shared services, builds the main
// menu, runs the launch sequence in its fixed order, keeps the application-wide windows and the
// flags other windows read, and answers every quit request (the Quit item, the last window
// closing, SIGTERM and SIGINT, the platform's quit, requestQuit()). It is the delegate of the
// main menu, of the notification centre and of the onboarding manager. Main thread only.
#pragma once

#include "shell/AppDelegateBase.h"
#include "foundation/preferences/Preferences.h"
#include "onboarding/OnboardingManagerDelegate.h"
#include "platform/usernotifications/NotificationCenter.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QMenuBar>

#include <functional>
#include <memory>

class QMenu;
class QSocketNotifier;
class QWidget;

namespace platform::dispatch {
class Timer;
}

namespace quiven {
class Container;
class HandoffSessionsViewModel;
class HandoffSessionsWindowController;
class OnboardingManager;
}

namespace quiven::shell {

class MainViewController;
class WindowController;

class AppDelegate : public QObject,
                    public AppDelegateBase,
                    public OnboardingManagerDelegate,
                    public platform::usernotifications::NotificationCenterDelegate {
public:
    // Registers the shared services (made on first resolve only), makes the hand-off sessions'
    // view model and the main menu, and installs itself as the application's delegate.
    AppDelegate();
    ~AppDelegate() override;

    // The registry: the account manager, the driver client "main" (with its registration
    // service), the provisioning service and the onboarding manager, in this order. Tests may replace a factory before launch.
    std::shared_ptr<Container> container;
    // The launch options this run goes by: the process's (Preferences::shared()) unless a test
    // sets others before launch.
    Preferences launchOptions;
    std::unique_ptr<WindowController> mainWC;
    QPointer<QWidget> aboutWindow;
    std::unique_ptr<platform::dispatch::Timer> cleanLogsTimer;
    std::unique_ptr<HandoffSessionsWindowController> handoffSessionsWindowController;
    std::shared_ptr<HandoffSessionsViewModel> handoffSessionsViewModel;
    QPointer<QAction> signOutInMenuItemOutlet;
    QPointer<QAction> ViewSettingsMenuItem;
    QPointer<QAction> newContainerMenuItem;

    // The main menu (none once it is gone).
    QMenuBar* mainMenu() const { return mainMenu_.data(); }

    // The program's whole run: will-finish, did-finish once the event loop turns, quit handling;
    // returns the event loop's exit status.
    int run();

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    TerminateReply applicationShouldTerminate() override;
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    void applicationWillTerminate();

    void showMainWindow();
    void tellOfCloudTableProblem();
    MainViewController* mainViewController() const;

    // OnboardingManagerDelegate.
    void onboardingWindowDidClose() override;

    // AppDelegateBase.
    QAction* signOutInMenuItem() const override { return signOutInMenuItemOutlet.data(); }
    void updateSignOutInMenuItem() override;
    void removeSuppressedSetupDevice(const std::string& fguid) override;

    // The menu delegate.
    void quivenAboutMenuItemClicked();
    void showAboutWindow();
    void configureMenuItems(const QList<QAction*>& items);
    void menuWillOpen(QMenu* menu);
    void menuDidClose(QMenu* menu);
    static bool validateMenuItem(const QAction* item);

    // Login item and agent registration.
    bool registerLoginItem();
    bool registerLaunchAgent();
    bool migrateLoginItems();
    void checkLoginItems(bool disable);

    // NotificationCenterDelegate: banner, list and badge, without sound.
    void willPresent(platform::usernotifications::NotificationCenter& center,
                     const platform::usernotifications::Notification& notification,
                     std::function<void(platform::usernotifications::PresentationOptions)> completion) override;

    // Whether a quit request was granted (the process is ending); and whether the launch
    // sequence ran to its end.
    bool hasTerminated() const { return terminated_; }
    bool hasLaunched() const { return launched_; }
    // Called once the launch sequence has run to its end (the self test waits for it).
    std::function<void()> didLaunch;

protected:
    void terminate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMainMenu();
    void installQuitHandling();
    void lastWindowMayHaveClosed();
    // Runs a main-window action on the main view controller, when there is one.
    void toMainViewController(const std::function<void(MainViewController&)>& action);

    QPointer<QMenuBar> mainMenu_;
    std::weak_ptr<OnboardingManager> onboardingManager_;
    QSocketNotifier* signalNotifier_ = nullptr;
    bool terminated_ = false;
    bool running_ = false;
    bool launched_ = false;
};

// Seconds each unregister before a re-register may take: QUIVEN_SERVICE_UNREGISTER_TIMEOUT, else 10.
double serviceUnregisterTimeout();

}  // namespace quiven::shell
