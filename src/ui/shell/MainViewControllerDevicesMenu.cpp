// The Devices menu and the Debug menu's Devices submenu as widgets: emptied and rebuilt from the
// devices' fresh records every time one opens, from the model that decides every item. Each
// device's item carries its GUID for the actions in its submenu; the items' states are set here
// and stay as set.
#include "ui/shell/MainViewController.h"

#include "ui/kit/ActionMenuItem.h"
#include "ui/shell/DeviceMenuModel.h"

#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>

#include <map>
#include <string_view>

namespace quiven::shell {

namespace {

using Action = void (MainViewController::*)(QObject*);

// The actions a device's submenu can call, by their selectors.
const std::map<std::string_view, Action>& deviceActions()
{
    // The keys must equal the model's action strings to the letter, including the colon at the
    // end: "muteDevice:" is found and "muteDevice" is not. They are views of string literals,
    // which live as long as the program, so the map needs no copies. A new device action needs an
    // entry here, or its item will appear and do nothing when clicked.
    static const std::map<std::string_view, Action> actions = {
        {"registerDeviceMenuItemClicked:", &MainViewController::registerDeviceMenuItemClicked},
        {"disconnectMenuItemClicked:", &MainViewController::disconnectMenuItemClicked},
        {"renameDeviceMenuItemClicked:", &MainViewController::renameDeviceMenuItemClicked},
        {"changeDevicePasswordMenuItemClicked:", &MainViewController::changeDevicePasswordMenuItemClicked},
        {"deviceUnlockMenuItemClicked:", &MainViewController::deviceUnlockMenuItemClicked},
        {"rescanForContainersMenuItemClicked:", &MainViewController::rescanForContainersMenuItemClicked},
        {"identifyMenuItemClicked:", &MainViewController::identifyMenuItemClicked},
        {"resetFirmwareMenuItemClicked:", &MainViewController::resetFirmwareMenuItemClicked},
        {"resetDeviceMenuItemClicked:", &MainViewController::resetDeviceMenuItemClicked},
        {"resetAlertsMenuItemClicked:", &MainViewController::resetAlertsMenuItemClicked},
        {"coreMenuItemClicked:", &MainViewController::coreMenuItemClicked},
        {"captureMenuItemClicked:", &MainViewController::captureMenuItemClicked},
        {"dataScrubMenuItemClicked:", &MainViewController::dataScrubMenuItemClicked},
        {"orphanMenuItemClicked:", &MainViewController::orphanMenuItemClicked},
        {"deviceDFUMenuItemClicked:", &MainViewController::deviceDFUMenuItemClicked},
        {"eraseMenuItemClicked:", &MainViewController::eraseMenuItemClicked},
        {"setupDeviceMenuItemClicked:", &MainViewController::setupDeviceMenuItemClicked},
        {"manualFirmwareUpdateMenuItemClicked:", &MainViewController::manualFirmwareUpdateMenuItemClicked},
        {"muteDevice:", &MainViewController::muteDevice},
        {"restartBluetooth:", &MainViewController::restartBluetooth},
        {"disconnectTracking:", &MainViewController::disconnectTracking},
        {"resetSound:", &MainViewController::resetSound},
        {"identifyBluetooth:", &MainViewController::identifyBluetooth},
        {"setChargerStatus:", &MainViewController::setChargerStatus},
        {"drainBattery:", &MainViewController::drainBattery},
    };
    return actions;
}

// Marks the submenus that rebuildDevicesMenu creates, so the next rebuild can tell them from the
// menu's other children.
constexpr const char* kSubmenuProperty = "quivenDeviceSubmenu";

}  // namespace

// Asks the system for the keys held at this moment. QGuiApplication::keyboardModifiers would give
// the state as of the last events received, which can lag behind when a menu opens.
bool MainViewController::optionKeyHeldNow()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

// Turns the model's entries into actions in the same order. Hidden entries are added too and
// merely made invisible.
void MainViewController::addMenuEntries(QMenu* menu, const std::vector<DeviceMenuEntry>& entries)
{
    for (const DeviceMenuEntry& e : entries) {
        if (e.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(e.title));
        a->setObjectName(QString::fromUtf8(e.identifier));
        a->setProperty("selector", QString::fromUtf8(e.action));
        a->setVisible(!e.hidden);
        a->setEnabled(e.enabled);
        const auto found = deviceActions().find(e.action);
        // An entry whose action isn't in the table keeps its title and state but gets no click
        // handler.
        if (found == deviceActions().end())
            continue;
        QPointer<MainViewController> self(this);
        // The action passes itself as the sender, because the handlers find their device by going
        // from it to its parent item. The controller is also the connection's context object, so
        // the connection ends with it.
        QObject::connect(a, &QAction::triggered, this, [self, a, action = found->second] {
            if (self)
                (self.data()->*action)(a);
        });
    }
}

// Empties the menu and fills it again from records read now, so actions and submenus from an
// earlier opening must not be kept by other code.
void MainViewController::rebuildDevicesMenu(QMenu* menu)
{
    // The submenus of the last opening go with their items.
    for (QObject* child : menu->children())
        if (child->property(kSubmenuProperty).toBool())
            child->deleteLater();
    // Clearing removes the actions, but the submenus are children of the menu and would pile up
    // with each opening without the loop above. That loop uses deleteLater because deleting a
    // child at once would change the list being walked.
    menu->clear();
    // Without a data source the menu stays empty. The row for no devices appears only when the
    // model supplies it.
    if (!dataSource)
        return;
    // The name is set where the menu is created. In the debug submenu the Option key is not even
    // read and counts as not held.
    const bool debug = menu->objectName() == QLatin1String(kDebugDevicesMenuIdentifier);
    // Read once, as the menu opens.
    const bool optionHeld = !debug && optionKeyHeld && optionKeyHeld();
    // The model decides which rows there are and in what order. The loop below only turns each
    // kind of row into widgets.
    const auto rows =
        DeviceMenuModel::devicesMenu(DeviceMenuModel::read(dataSource), debug, optionHeld, dfuBackupRestoreOpen);
    for (const DevicesMenuRow& row : rows) {
        switch (row.kind) {
        case DevicesMenuRow::Kind::noDevices:
            menu->addAction(QString::fromStdString(row.title))->setEnabled(false);
            break;
        case DevicesMenuRow::Kind::separator:
            menu->addSeparator();
            break;
        case DevicesMenuRow::Kind::device: {
            const QString name = QString::fromStdString(row.device.name);
            auto* item = new ActionMenuItem(name, {}, menu);
            // deviceOf reads this GUID when something in the submenu is clicked. Without it the
            // handlers would find no device and return.
            item->setFguid(row.device.fguid);
            // The opened menu owns the submenu, and the item below only refers to it. That is why
            // the submenu is marked for removal at the next rebuild and doesn't simply go with its
            // item.
            auto* submenu = new QMenu(name, menu);
            submenu->setProperty(kSubmenuProperty, true);
            addMenuEntries(submenu, row.device.submenu);
            item->setMenu(submenu);
            menu->addAction(item);
            break;
        }
        }
    }
}

}  // namespace quiven::shell
