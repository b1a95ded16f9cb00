// The status menu: its items, the device entries rebuilt each time it opens, the icon and the
// badges, the sign-in check and the menu actions.
#include "account/UserAccountManager.h"
#include "apps/status/LoginAppDelegate.h"
#include "apps/status/StatusItem.h"
#include "apps/status/WatchListService.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/app/DesktopLaunch.h"
#include "platform/dispatch/Dispatch.h"
#include "security/menu/MenuItemTags.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/Image.h"

#include <QtGui/QAction>
#include <QtGui/QColor>
#include <QtWidgets/QMenu>

namespace quiven::status {

namespace {

using platform::dispatch::Queue;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The attention badge beside an entry, made once.
const QIcon& badge()
{
    // Made at the first call and kept for the rest of the process. If the symbol cannot be found,
    // the empty icon is what is kept, and entries then show no badge.
    static const QIcon icon = [] {
        const auto symbol = kit::Image::systemSymbol(QStringLiteral("exclamationmark.circle"));
        return symbol ? symbol->icon(QColor(0xff, 0x9f, 0x0a)) : QIcon();
    }();
    return icon;
}

}  // namespace

// Creates only the fixed entries; those for devices are put in by rebuildDeviceMenu at each
// opening. The refresh functions write to these actions without a null check, so this has to run
// before them.
void LoginAppDelegate::buildMenu()
{
    statusBarMenu_ = std::make_unique<QMenu>();
    launchAppMenuItem_ = statusBarMenu_->addAction(QString::fromStdString(L10n::text("LOGIN_LAUNCH", "Launch quiven", "")));
    statusBarMenu_->addSeparator();
    updateMenuItem_ = statusBarMenu_->addAction(QString::fromStdString(L10n::text("LOGIN_UPDATE_CHECK", "Check for Updates…", "")));
    disconnectAllMenuItem_ = statusBarMenu_->addAction(QString::fromStdString(L10n::text("LOGIN_DISCONNECT_ALL", "Disconnect All", "")));
    connect(launchAppMenuItem_, &QAction::triggered, this, [this] { launchQuivenMenuItemClicked(); });
    connect(updateMenuItem_, &QAction::triggered, this, [this] { updateMenuItemClicked(); });
    connect(disconnectAllMenuItem_, &QAction::triggered, this, [this] { disconnectAllMenuItemClicked(); });
    // The order matters. The refresh is only started here, the rebuild then shows what is already
    // known, and menuWillOpen comes last so that its passes over the actions include the new
    // device entries.
    connect(statusBarMenu_.get(), &QMenu::aboutToShow, this, [this] {
        refreshDevicesForMenu();
        rebuildDeviceMenu();
        menuWillOpen();
    });
    connect(statusBarMenu_.get(), &QMenu::aboutToHide, this, [this] { menuDidClose(); });
}

// rebuildDeviceMenu finds the Usage and Status actions by position, so the order here and the
// constants USAGE_MENU_ITEM and STATUS_MENU_ITEM must agree. Counting from 0, the heading is 0,
// the separator 1, Usage 2, Status 3 and Disconnect 4.
QMenu* LoginAppDelegate::makeDeviceMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* heading = menu->addAction(QString::fromStdString(L10n::text("LOGIN_DEVICE_MENU_HEADING", "Open in quiven", "")));
    heading->setEnabled(false);
    menu->addSeparator();
    QAction* usage = menu->addAction(QString::fromStdString(L10n::text("MAIN_MENU_USAGE", "Usage", "")));
    QAction* status = menu->addAction(QString::fromStdString(L10n::text("MAIN_MENU_STATUS", "Status", "")));
    QAction* disconnect = menu->addAction(QString::fromStdString(L10n::text("LOGIN_DEVICE_DISCONNECT", "Disconnect", "")));
    // Each action passes itself along, as senderDevice works out the device from the action that
    // was clicked.
    connect(usage, &QAction::triggered, this, [this, usage] { launchToUsage(usage); });
    connect(status, &QAction::triggered, this, [this, status] { launchToStatus(status); });
    connect(disconnect, &QAction::triggered, this, [this, disconnect] { disconnectMenuItemClicked(disconnect); });
    return menu;
}

// Replaces the model's whole device list, so a device no longer connected drops out. An unknown
// DFU state counts as false.
void LoginAppDelegate::refreshDeviceEntries()
{
    std::vector<StatusDevice> devices;
    for (const std::string& fguid : dataSource_->connectedDevices())
        devices.push_back({fguid, deviceName(dataSource_->getHWConfForDevice(fguid), dataSource_->getFWInfoForDevice(fguid), fguid),
                           dataSource_->getDeviceDFUState(fguid).value_or(false), dataSource_->getFaultsForDevice(fguid)});
    model_.setDevices(devices);
    statusBarItem_->setToolTip(qs(model_.toolTip()));
}

void LoginAppDelegate::updateStatusIcon()
{
    if (!statusBarItem_->hasButton())
        return;
    statusBarItem_->setImage(qs(model_.iconName()));
}

// The model is updated first because the title, the badge and the status icon are all read back
// from it.
void LoginAppDelegate::refreshLaunchItem(bool signInNeeded)
{
    model_.refreshLaunchItem(signInNeeded);
    launchAppMenuItem_->setText(qs(model_.launchTitle()));
    // Setting an empty icon takes away a badge left from an earlier state.
    launchAppMenuItem_->setIcon(model_.launchBadge() ? badge() : QIcon());
    updateStatusIcon();
}

// Posts to the main queue even when called from there, so the menu has not changed yet when this
// returns. A delegate destroyed in the meantime is skipped.
void LoginAppDelegate::setSignInNeeded(bool needed)
{
    Queue::main().async([self = QPointer<LoginAppDelegate>(this), needed] {
        if (self)
            self->refreshLaunchItem(needed);
    });
}

// The delegate can be destroyed while this is suspended, so self is tested again after the waits
// before a member is used. Without an account manager the user counts as signed out: polling is
// turned off and the launch item is told that sign-in is needed.
QCoro::Task<void> LoginAppDelegate::refreshSignInState()
{
    QPointer<LoginAppDelegate> self(this);
    auto manager = dataSource_->userAccountManager();
    bool signedIn = false;
    if (manager) {
        co_await manager->restore();
        signedIn = (co_await manager->refreshAccountIfNeeded()).has_value();
    }
    if (!self)
        co_return;
    if (auto service = self->watchListService_)
        co_await service->setPollingEnabled(signedIn);
    if (self)
        self->setSignInNeeded(!signedIn);
}

void LoginAppDelegate::refreshUpdateItem(std::optional<platform::defaults::Date> updateAvailable)
{
    model_.refreshUpdateItem(updateAvailable);
    updateMenuItem_->setText(qs(model_.updateTitle()));
    updateMenuItem_->setIcon(model_.updateBadge() ? badge() : QIcon());
    updateStatusIcon();
}

void LoginAppDelegate::refreshDevicesForMenu()
{
    // What the driver client knows now is shown at once: its refresh runs on its own queue and
    // may wait on a device, and nothing may hold the main thread meanwhile. An open menu is
    // rebuilt when the refresh has ended, from what it brought; that rebuild asks for no
    // refresh of its own, or an open menu would refresh for as long as it stays open.
    if (refreshing_)
        return;
    // Covers openings while a refresh is under way: a menu opened, closed and opened again before
    // it ends causes one refresh, whose end rebuilds the reopened menu.
    refreshing_ = true;
    dataSource_->refresh(std::nullopt, false, false, [self = QPointer<LoginAppDelegate>(this)](auto) {
        Queue::main().async([self] {
            if (!self)
                return;
            // Cleared even if the menu has closed by now, else no later opening would refresh
            // again.
            self->refreshing_ = false;
            if (self->menuOpen_)
                self->rebuildDeviceMenu();
        });
    });
}

void LoginAppDelegate::rebuildDeviceMenu()
{
    QMenu* menu = statusBarMenu_.get();
    if (!deviceMenuItems_.empty()) {
        if (deviceSeparator_) {
            menu->removeAction(deviceSeparator_);
            delete deviceSeparator_;
            deviceSeparator_ = nullptr;
        }
        // An action does not own the menu set on it, so the submenu is deleted by hand, and before
        // the item through which it is reached. Otherwise old submenus would pile up as children
        // of the status menu.
        for (ActionMenuItem* item : deviceMenuItems_) {
            menu->removeAction(item);
            delete item->menu();
            delete item;
        }
        deviceMenuItems_.clear();
    }

    refreshDeviceEntries();
    disconnectAllMenuItem_->setEnabled(model_.disconnectAllEnabled());
    // With no devices the separator is left out too, but the signal is still emitted, so listeners
    // hear of every rebuild.
    if (model_.deviceItems().empty()) {
        emit deviceMenuRebuilt();
        return;
    }
    // With the old device entries gone, position 1 is the fixed separator after the launch item.
    // Inserting each entry before it keeps the model's order: devices A and B give launch, device
    // separator, A, B, fixed separator, update, disconnect all. A new fixed entry above that
    // separator would shift this position.
    QAction* before = menu->actions().value(1);
    deviceSeparator_ = new QAction(menu);
    deviceSeparator_->setSeparator(true);
    menu->insertAction(before, deviceSeparator_);
    for (const StatusDeviceItem& entry : model_.deviceItems()) {
        auto* item = new ActionMenuItem(QString(), {}, menu);
        // Devices are named by their users: shown as written, an ampersand no mnemonic.
        item->setText(qs(entry.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The id senderDevice later reads to learn which device a click in the submenu is for.
        item->setFguid(entry.fguid);
        QMenu* submenu = makeDeviceMenu(menu);
        item->setMenu(submenu);
        item->setIcon(entry.badges.item ? badge() : QIcon());
        const QList<QAction*> actions = submenu->actions();
        if (actions.size() > USAGE_MENU_ITEM && actions.size() > STATUS_MENU_ITEM) {
            actions[USAGE_MENU_ITEM]->setIcon(entry.badges.usage ? badge() : QIcon());
            actions[STATUS_MENU_ITEM]->setIcon(entry.badges.status ? badge() : QIcon());
        }
        menu->insertAction(before, item);
        deviceMenuItems_.push_back(item);
    }
    emit deviceMenuRebuilt();
}

void LoginAppDelegate::menuWillOpen()
{
    menuOpen_ = true;
    toggleVisibility(false, statusBarMenu_->actions());
    updateMenuItems(statusBarMenu_->actions());
}

void LoginAppDelegate::menuDidClose()
{
    // A refresh that ends after this leaves the entries alone; the next opening rebuilds them
    // anyway.
    menuOpen_ = false;
    toggleVisibility(true, statusBarMenu_->actions());
}

// Gives nothing when the sender has no parent entry or that entry carries no id; the callers then
// do nothing.
std::optional<std::string> LoginAppDelegate::senderDevice(QObject* sender) const
{
    const ActionMenuItem* parent = parentItem(sender);
    if (!parent || !parent->fguid())
        return std::nullopt;
    return parent->fguid();
}

void LoginAppDelegate::launchQuivenMenuItemClicked() { launchDesktopApp(std::nullopt, std::nullopt); }

void LoginAppDelegate::updateMenuItemClicked() { launchDesktopApp(NavigationTab::update, std::nullopt); }

void LoginAppDelegate::launchToUsage(QObject* sender)
{
    if (auto fguid = senderDevice(sender))
        launchDesktopApp(NavigationTab::usage, fguid);
}

void LoginAppDelegate::launchToStatus(QObject* sender)
{
    if (auto fguid = senderDevice(sender))
        launchDesktopApp(NavigationTab::status, fguid);
}

// The check keeps an empty id from reaching disconnectDevice, where disconnectAllMenuItemClicked
// passes one to mean no single device.
void LoginAppDelegate::disconnectMenuItemClicked(QObject* sender)
{
    if (auto fguid = senderDevice(sender))
        dataSource_->disconnectDevice(fguid, false);
}

void LoginAppDelegate::disconnectAllMenuItemClicked() { dataSource_->disconnectDevice(std::nullopt, true); }

}  // namespace quiven::status
