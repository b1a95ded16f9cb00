/*
 * Shows a gear button whose menu acts on one container of a device. The menu is built once, in the
 * constructor, and configure says which container and driver client it concerns. A click first
 * refreshes the device, then returns to the main queue, where showActionMenu reads the container's
 * state, adjusts the items and opens the menu. The items' object names tie these steps together:
 * buildMenu assigns them and showActionMenu chooses its rules by them. A chosen item calls its
 * UsageController method through actions_, passing itself as the sender with the container's
 * identifiers on it.
 */
#include "ui/usage/ActionTableCell.h"

#include "deviceapi/StoragePasswordState.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "foundation/ports/VendorVersion.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/CustomActionMenuItem.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenButton.h"
#include "ui/usage/UsageController.h"
#include "ui/usage/UsageMenus.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>

namespace quiven {

namespace {

using CellAction = void (UsageController::*)(ActionMenuItem*);

}  // namespace

ActionTableCell::ActionTableCell(QWidget* parent) : TableCellView(parent)
{
    actionButton_ = new QuivenButton(this);
    actionButton_->configure(ButtonConfig::notBorderedWithSystemImageOnly{QStringLiteral("gearshape"), kit::SymbolConfiguration{16},
                                                                          QuivenColor::Load(kit::controlTextColor())});
    actionButton_->setFixedSize(22, 22);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(actionButton_, 0, Qt::AlignCenter);
    // Needs actionButton_ to exist already, because the menu becomes its child.
    buildMenu();
    connect(actionButton_, &QPushButton::clicked, this, [this] { actionButtonClicked(); });
}

// Creates the items with their handlers and fixed order; showActionMenu later decides on
// visibility and enabling. Each handler holds the cell through a QPointer and does nothing when
// the cell is gone, actions_ is unset or the item has no action.
void ActionTableCell::buildMenu()
{
    menu_ = new QMenu(actionButton_);
    QPointer<ActionTableCell> cell(this);
    auto add = [&](const char* identifier, QString title, CellAction action) {
        auto* item = new CustomActionMenuItem(title, std::nullopt, QKeySequence(), [cell, action](ActionMenuItem* sender) {
            if (cell && cell->actions_ && action)
                (cell->actions_->*action)(sender);
        }, menu_);
        // This name is the key that item() and showActionMenu look for, so a change here must be
        // made there as well.
        item->setObjectName(QString::fromLatin1(identifier));
        menu_->addAction(item);
        return item;
    };
    // The order is ours: the everyday actions first, the Option ones after the separator.
    add("GetInfoMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_GET_INFO", "Get Info", "")), &UsageController::getInfoMenuItemClicked);
    add("ContainerNameMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_RENAME", "Rename…", "")), &UsageController::changeNameMenuItemClicked);
    add("ContainerPasswordMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_CHANGE_PASSWORD", "Change Password…", "")),
        &UsageController::changePasswordMenuItemClicked);
    add("WriteProtectContainerMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_READ_ONLY", "Read-Only", "")),
        &UsageController::writeProtectMenuItemClicked)->setCheckable(true);
    add("EjectContainerMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_EJECT", "Eject", "")), &UsageController::ejectMenuItemClicked);
    add("MountContainerMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_MOUNT", "Mount", "")), &UsageController::mountMenuItemClicked);
    add("DeleteContainerMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_DELETE", "Delete…", "")), &UsageController::deleteMenuItemClicked);
    // Has no action, which the handler's null check allows for.
    add("SeparatorMenuItem", QString(), nullptr)->setSeparator(true);
    add("AttachContainerMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_ATTACH", "Attach", "")), &UsageController::attachMenuItemClicked);
    add("DetachContainerMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_DETACH", "Detach", "")), &UsageController::detachMenuItemClicked);
    // The title is provisional: showActionMenu replaces it when the container reports its weak
    // binding state.
    add("WeakBindingContainerMenuItem", QString::fromStdString(L10n::text("ACTION_ITEM_ENABLE_WB", "Enable Weak Binding", "")),
        &UsageController::weakBindingMenuItemClicked);
}

// May be called again to point the cell at another container, since the menu reads these fields
// only when it opens. The client is held weakly, so the cell does not keep it alive.
void ActionTableCell::configure(std::weak_ptr<DriverClient> dataSource, std::optional<std::string> fguid,
                                std::optional<std::string> nguid)
{
    dataSource_ = std::move(dataSource);
    fguid_ = std::move(fguid);
    nguid_ = std::move(nguid);
    actionButton_->setObjectName(QStringLiteral("actionButton"));
    actionButton_->setAccessibleName(QStringLiteral("actionButton"));
}

// Finds a menu item by object name; null when there is no menu, no match, or the match is not an
// ActionMenuItem.
ActionMenuItem* ActionTableCell::item(const QString& identifier) const
{
    if (!menu_)
        return nullptr;
    for (QAction* a : menu_->actions())
        if (a->objectName() == identifier)
            return dynamic_cast<ActionMenuItem*>(a);
    return nullptr;
}

void ActionTableCell::actionButtonClicked()
{
    // Without a driver client or a device nothing can be asked: no menu.
    auto client = dataSource();
    if (!client || !fguid_)
        return;
    // The cell may be destroyed while the refresh is running, so the completion must not hold a
    // plain pointer to it.
    QPointer<ActionTableCell> cell(this);
    // The completion ignores its error: after a failed refresh the menu still opens, with the
    // state the client then reports.
    client->refresh(*fguid_, true, false, [cell](std::optional<LocalizedError>) {
        // Widgets may be touched only on the main thread, and the cell is tested there, just
        // before its use.
        platform::dispatch::Queue::main().async([cell] {
            if (cell)
                cell->showActionMenu();
        });
    });
}

// Sets every item from the container's present state and opens the menu. The items persist from
// one opening to the next, so what an earlier opening changed has to be set again. Get Info
// matches no branch below and stays visible and enabled.
void ActionTableCell::showActionMenu()
{
    QMenu* menu = menu_.data();
    if (!menu)
        return;
    auto client = dataSource();
    // Checked again because the client or the identifiers may have changed during the refresh. A
    // cell without an nguid gets this far but opens no menu.
    if (!client || !fguid_ || !nguid_)
        return;
    const std::string& fguid = *fguid_;
    const std::string& nguid = *nguid_;
    // The container's state, read once, decides which items the menu offers.
    const bool noOthers = client->getHostsForContainer(fguid, nguid, true, {}).empty();
    const bool attached = client->isContainerAttached(fguid, nguid);
    const bool ejectable = client->isContainerEjectable(fguid, nguid);
    const bool mountable = client->isContainerMountable(fguid, nguid);
    const bool readOnly = client->isContainerReadOnly(fguid, nguid);
    const VendorVersion version = client->getDeviceVendorVersion(fguid);
    const std::optional<NSInfo> info = client->getNSInfoForContainer(fguid, nguid);
    // A missing password field counts as raw value 0. A raw value without a matching state leaves
    // this empty, and an empty optional equals neither custom nor none, so both items that compare
    // it stay disabled.
    const std::optional<StoragePasswordState> state = storagePasswordStateFromRawValue(info && info->pwd ? *info->pwd : 0);
    const bool faulted = client->getFaultsForContainer(fguid, nguid).has_value();
    // Read when the menu is about to open, after the refresh, and not at the moment of the click.
    const bool option = usage::optionKeyDown();
    // Version 1.3.0 itself counts as new; 1.2.9 does not.
    const bool newFirmware = !(version < VendorVersion(1, 3, 0));
    // Qt enables menu items only as set: nothing to switch off.
    menu->setObjectName(QStringLiteral("actionMenu"));
    menu->setAccessibleName(QStringLiteral("actionMenu"));
    // Every item carries the container it acts on.
    for (QAction* a : menu->actions()) {
        auto* item = dynamic_cast<ActionMenuItem*>(a);
        if (!item)
            continue;
        item->setFguid(fguid);
        item->setNguid(nguid);
        const QString id = item->objectName();
        if (id == u"AttachContainerMenuItem") {
            item->setVisible(option);
            // Listed hosts block attaching unless the container is read-only; a fault blocks it in
            // either case.
            item->setEnabled(!attached && (noOthers || readOnly) && !faulted);
            // The item shows only with Option held, so whenever it can be seen, force is set
            // exactly for containers that are not read-only.
            item->setForce(option && !readOnly);
        } else if (id == u"SeparatorMenuItem") {
            item->setVisible(option);
        } else if (id == u"DetachContainerMenuItem") {
            item->setVisible(option);
            item->setEnabled(attached);
            item->setProperty("accessibilityIdentifier", QStringLiteral("DetachContainerMenuItem"));
        } else if (id == u"DeleteContainerMenuItem") {
            // A faulted container can be deleted even when it is detached or read-only; otherwise
            // it must be attached and writable.
            item->setEnabled((attached && !readOnly) || faulted);
        } else if (id == u"ContainerPasswordMenuItem") {
            item->setEnabled(state == StoragePasswordState::custom && attached && !readOnly);
        } else if (id == u"ContainerNameMenuItem") {
            item->setEnabled(attached && !readOnly);
        } else if (id == u"EjectContainerMenuItem") {
            item->setEnabled(ejectable);
        } else if (id == u"MountContainerMenuItem") {
            // Also offered when the client does not call the container mountable, provided it is
            // detached, no hosts are listed and it has no fault.
            item->setEnabled(mountable || (!attached && noOthers && !faulted));
        } else if (id == u"WriteProtectContainerMenuItem") {
            // Three cases: older firmware shows the item greyed out, newer firmware that reports
            // no read-only flag hides it, and a reported flag shows it with a check mark.
            if (!newFirmware) {
                item->setVisible(true);
                item->setEnabled(false);
            } else if (!info || !info->ro) {
                item->setVisible(false);
                item->setEnabled(false);
            } else {
                item->setVisible(true);
                item->setText(QString::fromStdString(L10n::text("ACTION_ITEM_READ_ONLY", "Read-Only", "")));
                item->setCheckable(true);
                // A flag of 0 leaves the item unchecked; any other value checks it.
                item->setChecked(*info->ro != 0);
                item->setEnabled(attached && noOthers);
            }
        } else if (id == u"WeakBindingContainerMenuItem") {
            // Unlike Read-Only, this item needs Option to be held in order to show, on older
            // firmware too.
            if (!newFirmware) {
                item->setVisible(option);
                item->setEnabled(false);
            } else if (!info || !info->wb) {
                item->setVisible(false);
                item->setEnabled(false);
            } else {
                // The title names what a click would do, not the present state: a value of 1 gives
                // "Disable Weak Binding", 0 gives "Enable Weak Binding".
                item->setText(*info->wb != 0 ? QString::fromStdString(L10n::text("ACTION_ITEM_DISABLE_WB", "Disable Weak Binding", ""))
                                             : QString::fromStdString(L10n::text("ACTION_ITEM_ENABLE_WB", "Enable Weak Binding", "")));
                item->setVisible(option);
                // Needs the password state to be known and to be none; an unrecognised state keeps
                // the item disabled.
                item->setEnabled(state == StoragePasswordState::none);
            }
        }
    }
    // At the gear's row: under the pointer, or at the gear when the keyboard opened it.
    usage::popUpInMainWindow(menu, actionButton_);
}

}  // namespace quiven
