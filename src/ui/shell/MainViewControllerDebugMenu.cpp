// The Debug menu that developers get with the launch option "debug", in builds made with the
// Debug menu: run the device onboarding steps, open a keychain inspection window, copy the first
// device's administrator recovery code from the cloud to the clipboard, the portable model's
// debug radio commands per device, and the cloud environment of the next launch. The recovery
// code goes to the clipboard only: never into a log line or an alert.
#include "ui/shell/MainViewController.h"

#include "account/UserAccountManager.h"
#include "cloud/api/CloudFailureText.h"
#include "cloud/api/QuivenAPI.h"
#include "cloud/api/QuivenAPIService.h"
#include "shell/Container.h"
#include "driverclient/DriverClient.h"
#include "alert/UserAlert.h"
#include "foundation/preferences/Preferences.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingManager.h"
#include "platform/defaults/Defaults.h"
#include "ui/kit/CustomWindow.h"
#include "ui/kit/MainWindow.h"
#include "ui/onboarding/KeychainDebugView.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QStringDecoder>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <optional>
#include <utility>

namespace quiven::shell {

namespace {

// Every Debug item is one of the debug-mode items: hidden while its menu is open unless the
// menu keeps its own rules.
constexpr int kDebugTag = -1111;

// All the environment items share this object name, and updateEnvironmentMenuState uses it to pick
// them out of the submenu's actions.
constexpr const char* kCloudEnvironmentIdentifier = "debugCloudEnvironmentMenu";
constexpr const char* kRecoveryCodeKey = "ADMIN_RECOVERY_CODE";

// Empty until setLaunchOptions fills it. While it is empty, launchOptions answers from the shared
// preferences.
std::optional<Preferences>& launchOptionsOverride()
{
    static std::optional<Preferences> options;
    return options;
}

// Adds an item that already carries the debug tag, so callers only have to connect it. The menu
// owns the returned action.
QAction* debugItem(QMenu* menu, const QString& title)
{
    QAction* a = menu->addAction(title);
    setMenuItemTag(a, kDebugTag);
    return a;
}

void showPlainAlert(std::string message)
{
    UserAlert::Parameters p;
    p.message = std::move(message);
    UserAlert::show(std::move(p));
}

// The text of a standard base64 secret, when it is one and its bytes are UTF-8.
std::optional<QString> decodeRecoveryCode(const std::string& secretBytes)
{
    // Without the abort option Qt skips characters outside the base64 alphabet and returns
    // whatever is left. With it, "SGk=" gives the two bytes of "Hi", while "SGk-" or a trailing
    // line break gives no result at all.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(secretBytes),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Stateless makes a UTF-8 sequence cut off at the end an error here, instead of being held
    // back for a next call that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work during this conversion to QString, so hasError means something
    // only after it.
    QString text = utf8(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// The parameters are taken by value because the coroutine suspends twice, and the caller's
// variables may be gone when it resumes. Both cloud steps and the decoding end in an alert and an
// early return on failure, so the clipboard is touched only once there is a text to put on it.
QCoro::Task<void> copyRecoveryCode(std::shared_ptr<UserAccountManager> accounts, std::string fguid)
{
    const auto account = co_await accounts->authorizedAccount();
    if (!account) {
        showPlainAlert(account.error().localizedDescription());
        co_return;
    }
    const auto secret =
        co_await accounts->api().client().retrieveSecret(fguid, kRecoveryCodeKey, account->orgId());
    if (!secret) {
        showPlainAlert(cloudFailureText(secret.error()));
        co_return;
    }
    const auto text = decodeRecoveryCode(secret->secretBytes);
    if (!text) {
        showPlainAlert("failed to decode recovery code");
        co_return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*text);
}

}  // namespace

// The reference points either into the override or at the shared preferences. Don't keep it across
// a call to setLaunchOptions, which replaces or empties the override.
const Preferences& MainViewController::launchOptions()
{
    return launchOptionsOverride() ? *launchOptionsOverride() : Preferences::shared();
}

// Passing nullopt removes the override and brings the shared preferences back.
void MainViewController::setLaunchOptions(std::optional<Preferences> options)
{
    launchOptionsOverride() = std::move(options);
}

// Pairs of the title shown in the menu and the value behind it. The value is what gets stored
// under "cloud" and compared with the launched environment, so a new entry needs its value in the
// form the launch option uses, letter case aside.
const std::vector<std::pair<std::string, std::string>>& MainViewController::cloudEnvironments()
{
    static const std::vector<std::pair<std::string, std::string>> environments = {
        {"Development", "development"}, {"Internal", "internal"}, {"Beta", "beta"}, {"Official", "official"}};
    return environments;
}

void MainViewController::setupDebugMenu()
{
    auto* menu = new QMenu(QStringLiteral("Debug"), this);
    menu->setObjectName("debugMenu");
    // Has to be set before updateEnvironmentMenuState runs at the end, since that method finds the
    // Environment submenu through it.
    debugMenu_ = menu;
    QAction* item = menu->menuAction();
    setMenuItemTag(item, kDebugTag);
    QPointer<MainViewController> self(this);
    connect(debugItem(menu, "Run Onboarding"), &QAction::triggered, this, [self] {
        if (self)
            self->runOnboarding();
    });
    connect(debugItem(menu, "Keychain Debug"), &QAction::triggered, this, [self] {
        if (self)
            self->showKeychainDebugWindow();
    });
    connect(debugItem(menu, "Get Recovery Code"), &QAction::triggered, this, [self] {
        if (self)
            self->getRecoveryCode();
    });

    auto* devices = new QMenu(QStringLiteral("Devices"), menu);
    // rebuildDevicesMenu serves two menus and tells them apart by this object name. Without it,
    // this submenu would be filled with the ordinary device items.
    devices->setObjectName(kDebugDevicesMenuIdentifier);
    setMenuItemTag(devices->menuAction(), kDebugTag);
    // The submenu starts out empty and is filled each time it is about to open, so it needs no
    // update when devices come or go.
    connect(devices, &QMenu::aboutToShow, this, [self, devices] {
        if (self)
            self->rebuildDevicesMenu(devices);
    });
    menu->addMenu(devices);

    auto* environments = new QMenu(QStringLiteral("Environment"), menu);
    environments->setObjectName("debugEnvironmentMenu");
    setMenuItemTag(environments->menuAction(), kDebugTag);
    for (const auto& [title, value] : cloudEnvironments()) {
        QAction* env = debugItem(environments, QString::fromStdString(title));
        env->setObjectName(kCloudEnvironmentIdentifier);
        env->setData(QString::fromStdString(value));
        // Qt flips the mark of a checkable action on a click before it sends triggered. The
        // handler therefore sets the marks of all the environment items again.
        env->setCheckable(true);
        connect(env, &QAction::triggered, this, [self, env] {
            if (self)
                self->setLaunchCloudEnvironment(env);
        });
    }
    menu->addMenu(environments);

    // Without a menu bar the menu still exists as a child of this controller, and its marks are
    // still set below.
    if (QMenuBar* bar = kit::mainMenu())
        bar->addMenu(menu);
    updateEnvironmentMenuState();
}

// Marks the item whose value equals the environment this run was launched with, ignoring case: a
// launch value of "Beta" becomes "beta" and checks the Beta item. A value that matches no item
// leaves them all unchecked.
void MainViewController::updateEnvironmentMenuState()
{
    if (!debugMenu_)
        return;
    const QString launched = QString::fromStdString(launchOptions().quivenLaunchCloud).toLower();
    QMenu* environments = debugMenu_->findChild<QMenu*>("debugEnvironmentMenu");
    if (!environments)
        return;
    for (QAction* a : environments->actions()) {
        if (a->objectName() != QLatin1String(kCloudEnvironmentIdentifier))
            continue;
        const bool isText = a->data().typeId() == QMetaType::QString;
        a->setChecked(isText && a->data().toString().toLower() == launched);
    }
}

// Stores the choice under "cloud" for the next launch. If the run started in "beta" and Internal
// is clicked, "internal" is stored, and the mark that Qt moved to Internal is taken off again
// while Beta stays checked.
void MainViewController::setLaunchCloudEnvironment(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    if (!item || item->data().typeId() != QMetaType::QString)
        return;
    platform::defaults::Defaults::standard().set("cloud", item->data().toString().toStdString());
    // The run keeps the environment it started with; the marks say so.
    updateEnvironmentMenuState();
}

void MainViewController::runOnboarding()
{
    if (!container)
        return;
    auto manager = container->resolve<OnboardingManager>();
    manager->start(OnboardingFlow(OnboardingFlow::FlowType::demo));
    manager->present(window());
}

void MainViewController::showKeychainDebugWindow()
{
    if (!container)
        return;
    // Each choice makes a new view with a state of its own, over the application's account
    // manager.
    auto* view = new KeychainDebugView(dataSource ? dataSource->userAccountManager() : nullptr);
    // The view's fixed size and the window's size below are the same 600 by 400 and should be
    // changed together.
    view->setFixedSize(600, 400);
    CustomWindowOptions options;
    options.size = {600, 400};
    options.isCloseButtonEnabled = true;
    // Nothing here keeps a pointer to the window after showing it, so its lifetime is left to this
    // option.
    options.isReleasedWhenClosed = true;
    auto* keychainWindow = new CustomWindow(QStringLiteral("Keychain Debug"), view, options);
    keychainWindow->setObjectName("keychainDebugWindow");
    keychainWindow->show(true, true, true);
}

// Does nothing without a data source, a connected device or an account manager. With several
// devices connected, the first in the list is used.
void MainViewController::getRecoveryCode()
{
    if (!dataSource)
        return;
    const auto devices = dataSource->connectedDevices();
    if (devices.empty())
        return;
    auto accounts = dataSource->userAccountManager();
    if (!accounts)
        return;
    // The returned task can be dropped: a QCoro task starts running at the call and carries on
    // after its handle is destroyed. The device's GUID is copied into the coroutine, so it
    // outlives the local list.
    copyRecoveryCode(std::move(accounts), devices.front());
}

}  // namespace quiven::shell
