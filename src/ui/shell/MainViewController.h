// The main window's content: it owns the tab views (Usage, Status, settings and, with the label
// editor enabled, Label), builds the tabs' controllers from their scenes, adds the Devices menu to
// the main menu, follows the launch tab that the status application writes, relays the hand-off
// notification to the driver client, answers driver changes with the device set-up check and
// the Firmware Recovery sheets, and is the driver client's user interface: container passwords,
// recovery-key backups, update notices and the questions of taking devices out of use. The main
// window controller chooses which tab view is visible. Main thread only, unless said.
#pragma once

#include "shell/Injectable.h"
#include "deviceapi/DriverChange.h"
#include "device/DeviceNSSR.h"
#include "deviceapi/UserInterface.h"
#include "driverclient/Awaited.h"
#include "platform/combine/AnyCancellable.h"
#include "ui/kit/StoryboardName.h"
#include "ui/kit/ViewController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QAction;

namespace platform::notify {
class Observation;
struct Notification;
}

namespace quiven {
struct Preferences;
class Container;
class DestructiveActionType;
class DriverClient;
class UpdateError;
class UpdateProduct;
class OnboardingManager;
class PreferencesController;
class ProvisioningService;
class StatusController;
class UsageController;
}

namespace quiven::shell {

class AppearingHostingView;
class WindowController;
struct DeviceMenuEntry;

// The identifier of the Debug menu's Devices submenu (its object name).
inline constexpr const char* kDebugDevicesMenuIdentifier = "debugDevicesMenu";
// The selector the main menu's New Container item carries (its "selector" property).
inline constexpr const char* kNewContainerSelector = "newContainerMenuItem:";

class MainViewController : public ViewController, public Injectable {
public:
    explicit MainViewController(QWidget* parent = nullptr);
    ~MainViewController() override;

    // Registers the main scene (storyboard main, scene mainController) and the scenes of the
    // tabs' controllers, the Info sheet and the Firmware Recovery window.
    static void registerScenes();

    // Stores the registry and takes the driver client, the onboarding manager and the
    // provisioning service from it, in this order.
    void inject(const std::shared_ptr<Container>& container) override;

    // Message formats of the restart confirmations ("%@" the device name).
    const std::string restartAlertDevice;
    const std::string restartAlertFirmware;

    std::shared_ptr<Container> container;
    UsageController* usageController = nullptr;
    QWidget* usageChildView = nullptr;
    StatusController* statusController = nullptr;
    // The Status tab's controller, built into statusChildView at its first need; absent when its
    // scene cannot be made.
    StatusController* loadStatusController();
    QWidget* statusChildView = nullptr;
    PreferencesController* prefsController = nullptr;
    QWidget* preferencesChildView = nullptr;
    // Present only with the label editor enabled, until the window closes.
    QPointer<AppearingHostingView> epdChildView;
    // The Devices menu's item, inserted into the main menu on the first appearance, and the
    // template of one device's submenu.
    QAction* mainMenuDevicesItem = nullptr;
    QMenu* deviceDebugMenu = nullptr;
    bool launched = false;
    bool dfuBackupRestoreOpen = false;
    // Devices whose Firmware Recovery sheet has been shown in this run.
    std::set<std::string> dfuDisplayed;
    platform::combine::AnyCancellable prefLaunchTabObserver;
    std::shared_ptr<DriverClient> dataSource;
    std::shared_ptr<OnboardingManager> onboardingManager;
    std::shared_ptr<ProvisioningService> provisioningService;

    // The hand-off relay: a notification from a trusted sender whose user info holds the four
    // values goes to the driver client; anything else is logged as "invalid handoff notification".
    void recievedMessageWithNotification(const platform::notify::Notification& notification);
    // Shows the tab and device the launch preferences name, then clears both; on the main queue,
    // from any thread.
    void applyLaunchTab();
    // The onboarding window with its sign-in flow, as a sheet on this view's window.
    void showSignIn();
    void driverChanged(DriverChange change);
    void checkDeviceSetup();
    void showFirmwareRecoverySheets();
    // The window's close.
    void windowWillClose();

    // Whether a main-menu item that targets this controller can be chosen now; the item names
    // its action by its "selector" property. New Container only while the usage view can add a
    // container to the device it shows (never without a usage view); every other item always.
    bool validateMenuItem(const QAction* item) const;

    // Main menu actions.
    void manageAccountMenuItemClicked(QObject* sender = nullptr);
    void signOutMenuItem(QObject* sender = nullptr);
    void newContainerMenuItem(QObject* sender = nullptr);
    void usageMenuItem(QObject* sender = nullptr);
    void statusMenuItem(QObject* sender = nullptr);
    void labelMenuItem(QObject* sender = nullptr);
    void prefsMenuItem(QObject* sender = nullptr);
    void checkForUpdatesMenuItem(QObject* sender = nullptr);
    // The support site, the store and the contact page, in the default browser; one open per
    // click, whatever its result.
    void quivenSupportMenuItemClicked(QObject* sender = nullptr);
    void quivenStoreMenuItemClicked(QObject* sender = nullptr);
    void quivenContactMenuItemClicked(QObject* sender = nullptr);

    // ---- device actions: the clicked item's parent item names the device; a click without one
    // does nothing. Device commands (MainViewControllerDeviceCommands.cpp):
    void rescanForContainersMenuItemClicked(QObject* sender = nullptr);
    void disconnectMenuItemClicked(QObject* sender = nullptr);
    void identifyMenuItemClicked(QObject* sender = nullptr);
    void resetFirmwareMenuItemClicked(QObject* sender = nullptr);
    void resetDeviceMenuItemClicked(QObject* sender = nullptr);
    void resetAlertsMenuItemClicked(QObject* sender = nullptr);
    void coreMenuItemClicked(QObject* sender = nullptr);
    void dataScrubMenuItemClicked(QObject* sender = nullptr);
    // Registration, set-up and project unlock (MainViewControllerRegistration.cpp).
    void registerDeviceMenuItemClicked(QObject* sender = nullptr);
    void setupDeviceMenuItemClicked(QObject* sender = nullptr);
    void deviceUnlockMenuItemClicked(QObject* sender = nullptr);
    // Sheets and windows (MainViewControllerSheets.cpp).
    void renameDeviceMenuItemClicked(QObject* sender = nullptr);
    void changeDevicePasswordMenuItemClicked(QObject* sender = nullptr);
    void deviceDFUMenuItemClicked(QObject* sender = nullptr);
    void orphanMenuItemClicked(QObject* sender = nullptr);
    void manualFirmwareUpdateMenuItemClicked(QObject* sender = nullptr);
    void captureMenuItemClicked(QObject* sender = nullptr);
    // The erase window of a device in Firmware Recovery mode (MainViewControllerErase.cpp).
    void eraseMenuItemClicked(QObject* sender = nullptr);
    // The storage driver's own checks (MainViewControllerDriverChecks.cpp): Start Firmware
    // Recovery and the extension check, each through the script the application carries.
    void startDFUMenuItemClicked(QObject* sender = nullptr);
    void checkKextInstall(QObject* sender = nullptr);
    // The portable model's mute and radio commands (MainViewControllerRadioCommands.cpp): the
    // clicked item is disabled until its command ends; only a failure is shown. Mute needs the
    // device's mute state and the charger its radio information, else the click does nothing.
    void muteDevice(QObject* sender = nullptr);
    void restartBluetooth(QObject* sender = nullptr);
    void disconnectTracking(QObject* sender = nullptr);
    void resetSound(QObject* sender = nullptr);
    void identifyBluetooth(QObject* sender = nullptr);
    void setChargerStatus(QObject* sender = nullptr);
    void drainBattery(QObject* sender = nullptr);

    // The Devices menu, or the Debug menu's Devices submenu (named kDebugDevicesMenuIdentifier),
    // emptied and rebuilt from the devices' records now (MainViewControllerDevicesMenu.cpp); the
    // Devices menu does it each time it is about to show.
    void rebuildDevicesMenu(QMenu* menu);
    // Whether the Option key is held as a Devices menu opens; the keyboard's state unless a test
    // gives its own.
    std::function<bool()> optionKeyHeld = &MainViewController::optionKeyHeldNow;
    static bool optionKeyHeldNow();

    // ---- the Debug menu (MainViewControllerDebugMenu.cpp), built at the end of viewDidLoad in
    // builds with the Debug menu when the launch option "debug" is given.
    void setupDebugMenu();
    // Checks the environment item of the environment this run was started with ("cloud").
    void updateEnvironmentMenuState();
    // Stores the clicked item's environment under "cloud" for the next launch.
    void setLaunchCloudEnvironment(QObject* sender);
    void runOnboarding();
    // A new window at every call.
    void showKeychainDebugWindow();
    // The first device's administrator recovery code from the cloud onto the clipboard; a
    // failure is shown, the code never.
    void getRecoveryCode();
    QMenu* debugMenu() const { return debugMenu_; }
    // The environments of the Environment submenu, in order, as (title, value).
    static const std::vector<std::pair<std::string, std::string>>& cloudEnvironments();
    // The launch options the controller goes by: the process's own unless a test gives others
    // (none: the process's again).
    static const Preferences& launchOptions();
    static void setLaunchOptions(std::optional<Preferences> options);

    // Whether the hand-off notification is observed (false without a session bus).
    bool observesHandoff() const { return handoffObservation_ != nullptr; }

    // ---- the driver client's user interface (MainViewControllerUserInterface.cpp). The driver
    // client holds it weakly; it answers for this controller while the controller exists, and
    // once the controller has gone, answers every request as one that got nothing.
    const std::shared_ptr<UserInterface>& userInterface() const { return userInterface_; }
    // The device's own faults: nothing to show here.
    void faultsReported(const std::string& fguid, const std::optional<FaultDictionary>& faults);
    // Any thread. Opens the update window unless the update, device set-up or Firmware Recovery
    // window is open, and records when updates were found.
    void updatesAvailable(const std::vector<UpdateProduct>& products, const std::shared_ptr<DriverClient>& source);
    // Any thread. Forgets that updates were found; a check that does not notify tells the user.
    void updateCheckFailed(bool notify, const UpdateError& error);
    // Modal: the words of the disconnect alerts, answered 1000 (Cancel) or 1001 (go on).
    ModalResponse confirmDisconnect(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                    const std::string& fguid);
    ModalResponse confirmDaisyChain(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                    const std::string& fguid);
    void disconnectFinished(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                            const std::string& fguid, const std::optional<LocalizedError>& error);

    // ---- container passwords and recovery keys (MainViewControllerPasswords.cpp)
    // Any thread: the keychain's password checked on the device, else the Enter Password sheet,
    // or the project unlock of a passkey container; see UserInterface.
    void passwordEntryNeeded(StoragePasswordState pwdState, const std::string& fguid, const std::string& nguid,
                             bool forDelete, UserInterface::PasswordCompletion completion);
    // Backs up the recovery keys into the keychain; see UserInterface.
    void backupContainerKeys(const std::string& fguid, const std::optional<std::string>& nguid,
                             const std::optional<std::string>& password, bool devicePassword,
                             std::function<void()> completion);

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowController* windowController() const;

    // The device GUID of the clicked item's parent item; none without one.
    static std::optional<std::string> deviceOf(QObject* sender);
    std::string displayName(const std::string& fguid) const;
    // Writes the reset kind; a failure is shown as "DEVICE_RESET_FAILED" on the main queue.
    void resetDevice(const std::string& fguid, DeviceNSSR nssr);
    // Restart firmware ("quit") or device ("halt"): confirm, eject every container, then reset;
    // after a failed eject only once the user has chosen to restart anyway.
    void restart(const std::string& fguid, DeviceNSSR nssr, const std::string& format, const char* operation);
    void confirmRestartAfterFailedEject(const std::string& fguid, DeviceNSSR nssr, const std::string& reason);
    // Disables the sender and runs the command (none: nothing to send) in a task on the main
    // thread; a failure is shown under the title, then the sender is enabled again.
    void sendRadioCommand(QObject* sender, const std::string& fguid,
                          std::optional<std::function<Awaited<void>(const DriverClient&, std::string)>> command,
                          const std::string& title);
    // One radio option code and value for the device of the clicked item.
    void sendRadioOption(QObject* sender, uint8_t code, uint64_t value, const std::string& title);
    static std::string chargerErrorTitle();
    // A storyboard sheet (rename, change password) on the device, begun on this view's window.
    template <class Sheet>
    void presentDeviceSheet(StoryboardName storyboard, SceneIdentifier scene, const std::string& fguid);
    // True when the device runs its recovery firmware; otherwise says why not and gives false.
    bool checkRecoveryMode(const std::string& fguid, const std::string& deviceName);
    // A confirmation window of the application delegate's list brought forward, or a new one
    // opened and listed.
    void openDestructiveWindow(const DestructiveActionType& actionType, const std::string& fguid);

    struct PasswordRequest;
    // Shows the Enter Password sheet for the request, on the main queue; a request that cannot
    // be shown is answered (abort, none, false) on the queue. Any thread.
    static void promptForPassword(QPointer<MainViewController> controller, std::shared_ptr<PasswordRequest> request);
    void unlockProject(std::shared_ptr<PasswordRequest> request);
    void showKeyBackupFailure(const LocalizedError& error);

    void addMenuEntries(QMenu* menu, const std::vector<DeviceMenuEntry>& entries);

    std::shared_ptr<UserInterface> userInterface_;
    QPointer<QMenu> debugMenu_;

    std::unique_ptr<platform::notify::Observation> handoffObservation_;
    QPointer<QWidget> observedWindow_;
    bool callbackRegistered_ = false;
    bool statusLoadTried_ = false;
};

// The tag of a menu item (its "tag" property; 0 without one).
int menuItemTag(const QAction* item);
void setMenuItemTag(QAction* item, int tag);

}  // namespace quiven::shell
