/*
 * Builds the main window's tab views and connects the driver client, the menus, the launch
 * preferences and the onboarding windows to them. The order of calls matters: scenes are
 * registered first, inject() supplies the services, viewDidLoad() builds views and observers from
 * both, and the first viewDidAppear() does what needs a window or the main menu. Events from
 * elsewhere are put on the main queue with a weak pointer to the controller, so one that arrives
 * after its destruction does nothing. Tab changes go through the window controller found from the
 * current window, and do nothing when there is none.
 */
#include "ui/shell/MainViewController.h"

#include "account/UserAccountManager.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "shell/AppDelegateBase.h"
#include "shell/Container.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "foundation/NavigationTab.h"
#include "foundation/host/AppLog.h"
#include "foundation/preferences/AppGroupDefaults.h"
#include "foundation/preferences/Preferences.h"
#include "handoff/HandoffNotification.h"
#include "label/service/Environment.h"
#include "onboarding/OnboardingManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/notify/Notify.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/dialogs/views/ChangePasswordController.h"
#include "ui/shell/DeviceMenuModel.h"
#include "ui/dialogs/views/DFUModeController.h"
#include "ui/dialogs/views/EnterPasswordViewController.h"
#include "ui/dialogs/views/InfoController.h"
#include "ui/dialogs/views/NewContainerViewController.h"
#include "ui/dialogs/views/RenameController.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/table/PinSubviewToEdges.h"
#include "ui/label/EPDView.h"
#include "ui/label/core/EPDViewModel.h"
#include "ui/shell/AppearingHostingView.h"
#include "ui/shell/MainViewControllerDelegate.h"
#include "ui/shell/WindowController.h"
#include "ui/status/views/StatusController.h"
#include "ui/update/DFUBackupRestoreController.h"
#include "ui/update/PreferencesController.h"
#include "ui/update/UpdateController.h"
#include "ui/usage/UsageController.h"
#include "update/Update.h"

#include <QCoroTask>

#include <QtCore/QEvent>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <fmt/format.h>

#include <chrono>

namespace quiven::shell {

namespace {

// The name under which the controller's change callback is registered with the driver client.
constexpr const char* kCallbackName = "MainViewController";
// The Devices item's place among the main menu's top-level items.
constexpr int kDevicesMenuIndex = 5;

}  // namespace

// A null item, an item without the property and one whose value is not a number all give 0, so 0
// cannot be told from "never set".
int menuItemTag(const QAction* item) { return item ? item->property("tag").toInt() : 0; }
void setMenuItemTag(QAction* item, int tag)
{
    if (item)
        item->setProperty("tag", tag);
}

// The two alert formats are const members looked up here once, so they keep the wording of this
// moment for the controller's whole life. They still contain "%@", which has to be filled in
// before display. The menus are built here rather than in viewDidLoad(), so they exist before any
// view is loaded.
MainViewController::MainViewController(QWidget* parent)
    : ViewController(parent),
      restartAlertDevice(L10n::text("ALERT_BEFORE_RESTART_DEVICE",
                                    "Restarting device “%@” will eject all containers and reset all Thunderbolt connections.", "")),
      restartAlertFirmware(L10n::text(
          "ALERT_BEFORE_RESTART_FIRMWARE",
          "Restarting the firmware on device “%@” will eject all containers and reset all Thunderbolt connections.", ""))
{
    setObjectName("mainViewController");
    // The Devices item and the device submenu template; their content is the Devices menu's.
    mainMenuDevicesItem = new QAction(QString::fromStdString(L10n::text("MAIN_MENU_DEVICES", "Devices", "")), this);
    mainMenuDevicesItem->setObjectName("mainMenuDevicesItem");
    auto* devicesMenu = new QMenu(this);
    devicesMenu->setObjectName("devicesMenu");
    mainMenuDevicesItem->setMenu(devicesMenu);
    // Rebuilt at every opening, so that no state outlives one.
    connect(devicesMenu, &QMenu::aboutToShow, this, [this, devicesMenu] { rebuildDevicesMenu(devicesMenu); });
    deviceDebugMenu = new QMenu(this);
    deviceDebugMenu->setObjectName("deviceDebugMenu");
    // The template every device's submenu starts from; never shown itself.
    for (const DeviceMenuEntry& e : DeviceMenuModel::deviceTemplate()) {
        // A separator entry has no action to configure, so its title, identifier and selector are
        // not read.
        if (e.separator) {
            deviceDebugMenu->addSeparator();
            continue;
        }
        QAction* a = deviceDebugMenu->addAction(QString::fromUtf8(e.title));
        a->setObjectName(QString::fromUtf8(e.identifier));
        // The selector is stored as plain text and nothing is connected to the template's action
        // here. validateMenuItem() reads a property of the same name from main-menu items.
        a->setProperty("selector", QString::fromUtf8(e.action));
    }
}

// The callback name is one constant shared by all instances, so the flag matters: a controller
// that never registered must not remove a callback that another one added under that name.
MainViewController::~MainViewController()
{
    // The application keeps its controller for good; one that goes (a test's) takes its callback
    // along, so the name can be given again.
    if (callbackRegistered_ && dataSource)
        dataSource->removeCallback(kCallbackName);
    // The pointer is a QPointer and turns null by itself when the window is destroyed first, so
    // this never touches a dead window.
    if (observedWindow_)
        observedWindow_->removeEventFilter(this);
}

// Must run before a controller's view loads: viewDidLoad() and loadStatusController() instantiate
// these scenes by name and leave a tab without its controller when they get none.
void MainViewController::registerScenes()
{
    // The factory makes a controller without a parent, so whoever instantiates the scene has to
    // give it one or own it.
    StoryboardManager::registerScene(StoryboardName::main, SceneIdentifier::mainController,
                                     [] { return new MainViewController; });
    UsageController::registerScene();
    StatusController::registerScene();
    PreferencesController::registerScene();
    InfoController::registerScene();
    NewContainerViewController::registerScene();
    DFUModeController::registerScene();
    EnterPasswordViewController::registerScene();
    UpdateController::registerScene();
    RenameController::registerScene();
    ChangePasswordController::registerScene();
    DFUBackupRestoreController::registerScene();
}

// Has to come before viewDidLoad(), which passes the driver client on to the tabs and skips the
// user-interface hookup without it. A null registry clears the container but leaves services
// resolved earlier in place.
void MainViewController::inject(const std::shared_ptr<Container>& registry)
{
    container = registry;
    if (!container)
        return;
    dataSource = container->resolve<DriverClient>();
    onboardingManager = container->resolve<OnboardingManager>();
    provisioningService = container->resolve<ProvisioningService>();
}

void MainViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // From now on the driver client reaches the user through this controller.
    if (dataSource) {
        userInterface_ = std::make_shared<MainViewControllerDelegate>(this, dataSource->notificationQueue());
        dataSource->setUiDelegate(userInterface_);
    }

    // The closures below can be called after this controller is destroyed, so they capture this
    // guarded pointer and test it instead of capturing the raw one.
    QPointer<MainViewController> weak(this);
    if (auto observation = platform::notify::observe(handoffNotificationName(), [weak](const platform::notify::Notification& n) {
            if (weak)
                weak->recievedMessageWithNotification(n);
        }))
        handoffObservation_ = std::make_unique<platform::notify::Observation>(std::move(*observation));
    else
        appLog().log(std::string("viewDidLoad: hand-off notifications not observed: ") +
                     platform::notify::localizedDescription(observation.error()));

    // The three hosts are pinned to the same edges and so lie on top of each other; which one the
    // user sees is settled by visibility, not by layout.
    auto addHost = [this](const char* name) {
        auto* view = new QWidget(this);
        view->setObjectName(name);
        pinSubviewToEdges(*this, view);
        return view;
    };
    usageChildView = addHost("usageChildView");
    statusChildView = addHost("statusChildView");
    preferencesChildView = addHost("preferencesChildView");

    if (auto* usage = StoryboardManager::instantiateController<UsageController>(StoryboardName::usageController,
                                                                               SceneIdentifier::usageController)) {
        // The member is set only when the scene could be made. Code elsewhere in the class
        // therefore tests it for null before using the tab.
        usageController = usage;
        usage->setParent(usageChildView);
        if (container)
            usage->inject(container);
        pinSubviewToEdges(*usageChildView, usage);
    }
    // The Status tab's controller comes when the tab is first shown (loadStatusController()):
    // the window opens on Usage, and building the other tab delayed its first picture.
    if (auto* prefs = StoryboardManager::instantiateController<PreferencesController>(
            StoryboardName::settingsController, SceneIdentifier::settingsController)) {
        prefsController = prefs;
        prefs->setParent(preferencesChildView);
        prefs->setDataSource(dataSource);
        pinSubviewToEdges(*preferencesChildView, prefs);
    }

    if (Environment::isEPDEditorEnabled()) {
        // One view model is shared by the editor view and the host's didAppear closure, so the
        // refresh on appearing updates the very devices the view shows.
        auto viewModel = EPDViewModel::create(dataSource);
        auto* view = new EPDView(
            viewModel, false,
            [weak](const std::optional<std::string>& fguid) {
                // The editor may report a click with no device selected; the missing identifier is
                // dropped here because the Info sheet needs one.
                if (!weak || !fguid)
                    return;
                InfoController::present(weak->window(), *fguid, std::nullopt, weak->dataSource, {});
            },
            [weak](const std::optional<std::string>& fguid) {
                if (!weak || !fguid || !weak->dataSource)
                    return;
                weak->dataSource->disconnectDevice(*fguid, false);
            },
            16);
        auto* host = new AppearingHostingView(view, this);
        host->setObjectName("epdChildView");
        // Pinning shows the view; it is hidden again before it is told of appearances, so that
        // joining the view counts as none.
        pinSubviewToEdges(*this, host);
        host->setHidden(true);
        host->didAppear = [viewModel] { viewModel->refreshDevices(); };
        epdChildView = host;
    }

    // The status application writes the launch tab before it brings this application forward.
    prefLaunchTabObserver = AppGroupDefaults::appGroup().observeQuivenLaunchTab(
        [weak](const std::optional<std::string>&) {
            if (weak)
                weak->applyLaunchTab();
        },
        platform::dispatch::Queue::main());
#ifdef QUIVEN_DEBUG_MENU
    if (launchOptions().quivenLaunchDebug)
        setupDebugMenu();
#endif
}

// Returns the existing controller, or builds it on the first call after viewDidLoad(). A call made
// before the host view exists returns null without using up the one attempt, so a later call can
// still succeed.
StatusController* MainViewController::loadStatusController()
{
    if (statusController || statusLoadTried_ || !statusChildView)
        return statusController;
    // Set before the scene is tried, so a failed attempt counts too: later calls return null at
    // once instead of trying again each time the tab is chosen.
    statusLoadTried_ = true;
    if (auto* status = StoryboardManager::instantiateController<StatusController>(StoryboardName::statusController,
                                                                                 SceneIdentifier::statusController)) {
        statusController = status;
        status->setParent(statusChildView);
        status->setDataSource(dataSource);
        pinSubviewToEdges(*statusChildView, status);
    }
    return statusController;
}

// Runs at every appearance, but the menu insertion and the callback registration belong to the
// first one. Later appearances follow the window if it changed, refresh the sign-out item and
// apply a waiting launch tab.
void MainViewController::viewDidAppear()
{
    ViewController::viewDidAppear();
    // window() returns the widget itself when it has no parent window, so the comparison with this
    // rules out watching ourselves. When the view has moved to another window, the filter is taken
    // off the old one first, so that closing the old window no longer counts.
    if (QWidget* top = window(); top && top != this && observedWindow_ != top) {
        if (observedWindow_)
            observedWindow_->removeEventFilter(this);
        observedWindow_ = top;
        top->installEventFilter(this);
    }
    if (AppDelegateBase* delegate = appDelegate())
        delegate->updateSignOutInMenuItem();
    if (launched) {
        applyLaunchTab();
        launched = true;
        return;
    }
    if (QMenuBar* menu = kit::mainMenu()) {
        const auto items = menu->actions();
        // The index is valid only with at least six items. With six, Devices goes before the item
        // at index 5 and becomes the sixth; with five it is appended and is the sixth as well;
        // with three it is appended as the fourth.
        if (items.size() > kDevicesMenuIndex)
            menu->insertAction(items[kDevicesMenuIndex], mainMenuDevicesItem);
        else
            menu->addAction(mainMenuDevicesItem);
    }
    if (dataSource && !callbackRegistered_) {
        // Remembered for the destructor, and it keeps the same name from being registered twice.
        callbackRegistered_ = true;
        QPointer<MainViewController> weak(this);
        // Runs on the driver client's queue: it only hands the change to the main queue.
        dataSource->addCallback(kCallbackName, [weak](DriverChange change) {
            platform::dispatch::Queue::main().async([weak, change] {
                if (weak)
                    weak->driverChanged(change);
            });
        });
    }
    applyLaunchTab();
    launched = true;
}

// Only watches: the event always goes on to the base class, so the close itself is not blocked
// here.
bool MainViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == observedWindow_ && event->type() == QEvent::Close)
        windowWillClose();
    return ViewController::eventFilter(watched, event);
}

// Takes the label editor out of the view tree at once and leaves its deletion to the event loop,
// because this runs inside the window's close event. The host is built in viewDidLoad() alone, so
// it does not come back if the same window is shown again. A second close finds a null pointer and
// does nothing.
void MainViewController::windowWillClose()
{
    if (epdChildView) {
        epdChildView->setParent(nullptr);
        epdChildView->deleteLater();
    }
    epdChildView = nullptr;
}

// The preferences are read when the queued block runs, not when this is called. Several calls in a
// row therefore act once: the first block shows the tab and clears it, and the following ones find
// nothing.
void MainViewController::applyLaunchTab()
{
    QPointer<MainViewController> weak(this);
    platform::dispatch::Queue::main().async([weak] {
        if (!weak)
            return;
        MainViewController& self = *weak;
        const auto tabText = Preferences::quivenLaunchTab().wrappedValue();
        const auto device = Preferences::quivenLaunchDevice().wrappedValue();
        // Without a tab, a stored device is left as it is. This also ends the cycle if clearing
        // the tab below sets off the observer again.
        if (!tabText)
            return;
        // Text that names no known tab shows nothing but is still cleared below, so it is not
        // tried again at each appearance.
        if (const auto tab = navigationTab(*tabText)) {
            switch (*tab) {
            case NavigationTab::usage:
                if (self.usageController) {
                    // The device is set before the refresh so that the refresh already works on
                    // it. An absent device is passed on as absent.
                    self.usageController->currentlyDisplayed = device;
                    self.usageController->refresh();
                    self.usageMenuItem(&self);
                }
                break;
            case NavigationTab::status:
                // This may be the first need of the Status tab, so the call builds its controller;
                // after a true result the member used below is set.
                if (self.loadStatusController()) {
                    self.statusController->setCurrentlyDisplayed(device);
                    self.statusMenuItem(&self);
                }
                break;
            case NavigationTab::preferences:
                self.prefsMenuItem(&self);
                break;
            case NavigationTab::update:
                if (self.prefsController) {
                    // Settings is brought up before the check starts, so the check begins with its
                    // own pane in front.
                    self.prefsMenuItem(&self);
                    self.prefsController->generalCheckNowClicked(&self);
                }
                break;
            case NavigationTab::account:
                self.showSignIn();
                break;
            }
        }
        Preferences::quivenLaunchTab().setWrappedValue(std::nullopt);
        Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
    });
}

// The flow is started before the window is presented. A view that is not inside a window passes
// null as the parent rather than itself.
void MainViewController::showSignIn()
{
    if (!onboardingManager)
        return;
    onboardingManager->start(OnboardingFlow(OnboardingFlow::FlowType::simpleAuthentication));
    QWidget* top = window();
    onboardingManager->present(top != this ? top : nullptr);
}

// The sender is examined before the payload, so user info from a sender without the flag is not
// even decoded. Without a driver client a valid message is logged and goes no further.
void MainViewController::recievedMessageWithNotification(const platform::notify::Notification& notification)
{
    // Any process of the session can post this name; only our own programs are listened to.
    const auto decoded = notification.sender.trusted
                             ? decodeHandoffNotification(notification.name, notification.userInfo)
                             : std::nullopt;
    if (!decoded) {
        appLog().log("invalid handoff notification");
        return;
    }
    appLog().log(fmt::format("recieved handoff notification fguid {} code {} lid {}\n", decoded->fguid, decoded->code,
                             decoded->lid));
    if (dataSource)
        dataSource->handoffNotifiedOnDevice(decoded->fguid, decoded->cntlid, decoded->code, decoded->lid);
}

// The kind of change is ignored: each change leads to the same two checks. They are queued even
// when the caller is already on the main thread, so they never run inside the caller's own work.
void MainViewController::driverChanged(DriverChange)
{
    QPointer<MainViewController> weak(this);
    platform::dispatch::Queue::main().async([weak] {
        if (!weak)
            return;
        weak->checkDeviceSetup();
        weak->showFirmwareRecoverySheets();
    });
}

void MainViewController::checkDeviceSetup()
{
    if (!onboardingManager)
        return;
    QPointer<MainViewController> weak(this);
    // The lambda captures nothing on purpose. It is a temporary that is gone once the call
    // returns, while the coroutine may still be suspended; parameters are copied into the
    // coroutine's frame and stay valid, captures would not.
    [](std::shared_ptr<OnboardingManager> manager, QPointer<MainViewController> controller) -> QCoro::Task<void> {
        const bool show = co_await manager->startDeviceSetupIfNeeded();
        // The controller can be destroyed during the wait, so its pointer is tested again here.
        // The manager is kept alive by the coroutine's own shared pointer.
        if (show && controller) {
            QWidget* top = controller->window();
            manager->present(top != controller.data() ? top : nullptr);
        }
    }(onboardingManager, weak);
}

// Runs after every driver change, so it has to be repeatable: a device already in dfuDisplayed is
// passed over. If A and B are in recovery and A is recorded, only B gets a sheet.
void MainViewController::showFirmwareRecoverySheets()
{
    if (!dataSource)
        return;
    for (const std::string& fguid : dataSource->connectedDevices()) {
        // A state that cannot be read counts as not in recovery; the device is looked at again at
        // the next change because nothing is recorded.
        if (!dataSource->getDeviceDFUState(fguid).value_or(false))
            continue;
        if (dfuDisplayed.count(fguid) != 0)
            continue;
        // The namespace is written out because the plain name here means
        // quiven::shell::WindowController, the main window's class.
        quiven::WindowController* sheet = DFUModeController::makeWindowController(fguid, dataSource);
        if (!sheet)
            continue;
        // Recorded only once a sheet exists, so a device whose sheet could not be made is tried
        // again at the next change.
        dfuDisplayed.insert(fguid);
        QWidget* top = window();
        QDialog* dialog = sheet->window();
        if (top == this) {
            // Recorded without a window: it is not shown later.
            delete dialog;
            continue;
        }
        // The handler runs as the sheet ends, so the dialog is deleted later from the event loop
        // and not in the middle of its own call. The guarded pointer covers a dialog that is
        // already gone.
        kit::beginSheet(top, dialog, [dialog = QPointer<QDialog>(dialog)](int) {
            if (dialog)
                dialog->deleteLater();
        });
    }
}

WindowController* MainViewController::windowController() const { return WindowController::of(window()); }

void MainViewController::manageAccountMenuItemClicked(QObject*)
{
    // This address can be absent, unlike those of the support, store and contact items, and then
    // the click does nothing. Full encoding turns a space into %20, for example, so the string is
    // a complete URL.
    if (const auto& url = CLOUD_ACCOUNT_URL())
        platform::workspace::Workspace::shared().open(url->toString(QUrl::FullyEncoded).toStdString());
}

void MainViewController::signOutMenuItem(QObject*)
{
    AppDelegateBase* delegate = appDelegate();
    if (!delegate)
        return;
    // One menu item serves for both signing in and signing out, and its tag says which: 1 means
    // sign in, and any other value, including the 0 of an unset tag, takes the sign-out path.
    if (menuItemTag(delegate->signOutInMenuItem()) == 1) {
        showSignIn();
        delegate->updateSignOutInMenuItem();
        return;
    }
    // The account is deleted before onboarding is restarted, and the menu item is updated last,
    // after both steps have been called.
    if (dataSource && dataSource->userAccountManager())
        dataSource->userAccountManager()->deleteAccount();
    if (onboardingManager)
        onboardingManager->restart();
    delegate->updateSignOutInMenuItem();
}

bool MainViewController::validateMenuItem(const QAction* item) const
{
    // The comparison is exact, including the selector's final colon. A null item or one without
    // the property is not New Container and stays enabled.
    if (item && item->property("selector").toString() == QLatin1String(kNewContainerSelector))
        return usageController && usageController->canCreateContainer();
    return true;
}

void MainViewController::newContainerMenuItem(QObject* sender)
{
    // The Usage tab is selected first, so that the view which handles the add is in front when it
    // starts.
    usageMenuItem(sender);
    if (usageController)
        usageController->addButtonClicked();
}

void MainViewController::usageMenuItem(QObject*)
{
    // The numbers passed to selectTab() here and in the next two methods are tab positions: 0
    // Usage, 1 Status, 2 Label. Reordering the window's tabs means changing them too. Settings has
    // no number and uses its own call.
    if (WindowController* controller = windowController())
        controller->selectTab(0);
}

void MainViewController::statusMenuItem(QObject*)
{
    if (WindowController* controller = windowController())
        controller->selectTab(1);
}

void MainViewController::labelMenuItem(QObject*)
{
    if (WindowController* controller = windowController())
        controller->selectTab(2);
}

void MainViewController::prefsMenuItem(QObject*)
{
    if (WindowController* controller = windowController())
        controller->showSettings();
}

void MainViewController::checkForUpdatesMenuItem(QObject*)
{
    // The completion gets no result, so the time is stored whenever it is called, whatever the
    // check found. It captures nothing, so it does not depend on this controller still existing.
    Update().checkForUpdates(dataSource, false, [] {
        // The time the check ended, not the time the item was chosen.
        platform::dispatch::Queue::main().async(
            [] { Preferences::quivenLastUpdateCheck().setWrappedValue(std::chrono::system_clock::now()); });
    });
}

void MainViewController::quivenSupportMenuItemClicked(QObject*)
{
    platform::workspace::Workspace::shared().open(SUPPORT_SITE_URL().toString(QUrl::FullyEncoded).toStdString());
}

void MainViewController::quivenStoreMenuItemClicked(QObject*)
{
    platform::workspace::Workspace::shared().open(STORE_SITE_URL().toString(QUrl::FullyEncoded).toStdString());
}

void MainViewController::quivenContactMenuItemClicked(QObject*)
{
    platform::workspace::Workspace::shared().open(CONTACT_QUIVEN_URL().toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace quiven::shell
