// The portable model's mute and radio commands from a device's submenus: mute, restart the radio,
// leave the tracking network, reset the sound, make the radio identify itself, switch the charger
// and drain the battery. Each sends one command through the driver client's awaitable form and
// reports only failure; there is nothing to confirm, and the next opening of the menu shows the
// state the device then reports. The clicked item stays disabled while its command runs.
#include "ui/shell/MainViewController.h"

#include "driverclient/DriverClient.h"
#include "alert/UserAlert.h"
#include "foundation/L10n.h"
#include "logpages/LogBLEInfo.h"
#include "logpages/LogHWConf.h"

#include <QCoroTask>
#include <QtCore/QPointer>
#include <QtGui/QAction>

#include <functional>

namespace quiven::shell {

namespace {

// The radio option codes the device takes (the command's option and its value).
enum RadioOption : uint8_t {
    drainBatteryOption = 0,
    disconnectTrackingOption = 1,
    restartBluetoothOption = 2,
    identifyBluetoothOption = 7,
    resetSoundOption = 8,
    chargerOption = 9,
};

// How long the battery drain runs, in the firmware's unit.
constexpr uint64_t kDrainValue = 1200;

using Command = std::function<Awaited<void>(const DriverClient&, std::string)>;

// Runs the command with the sender disabled; a failure is shown under the title, and the sender
// is enabled again afterwards whatever happened. Without a command the sender is only disabled
// and enabled again.
QCoro::Task<void> runRadioCommand(std::shared_ptr<DriverClient> client, std::string fguid, QPointer<QAction> sender,
                                  std::optional<Command> command, std::string title)
{
    if (command) {
        const auto result = co_await (*command)(*client, std::move(fguid));
        if (!result) {
            // The error's text, as every other failure shows it: its code is a key of the
            // strings table, which says nothing to the user.
            UserAlert::Parameters p;
            p.style = AlertStyle::critical;
            p.title = title;
            p.message = result.error().localizedDescription();
            UserAlert::show(std::move(p));
        }
    }
    if (sender)
        sender->setEnabled(true);
}

}  // namespace

void MainViewController::sendRadioCommand(QObject* sender, const std::string& fguid,
                                          std::optional<std::function<Awaited<void>(const DriverClient&, std::string)>> command,
                                          const std::string& title)
{
    QPointer<QAction> item(qobject_cast<QAction*>(sender));
    if (item)
        item->setEnabled(false);
    runRadioCommand(dataSource, fguid, item, std::move(command), title);
}

void MainViewController::sendRadioOption(QObject* sender, uint8_t code, uint64_t value, const std::string& title)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    sendRadioCommand(sender, *fguid, [code, value](const DriverClient& client, std::string device) {
        return client.setBLEOfDevice(std::move(device), code, value);
    }, title);
}

void MainViewController::muteDevice(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    const auto hwconf = dataSource->getHWConfForDevice(*fguid);
    if (!hwconf || !hwconf->mute)
        return;
    // The opposite of what the device reported at the click, whatever it reports by the time the
    // command goes.
    const bool mute = !*hwconf->mute;
    sendRadioCommand(sender, *fguid, [mute](const DriverClient& client, std::string device) {
        return client.setMuteOfDevice(std::move(device), mute);
    }, L10n::text("MUTE_DEVICE_ERROR", "Mute Device Error", ""));
}

void MainViewController::restartBluetooth(QObject* sender)
{
    sendRadioOption(sender, restartBluetoothOption, 1,
                    L10n::text("RESTART_BLUETOOTH_ERROR", "Restart Bluetooth Error", ""));
}

void MainViewController::disconnectTracking(QObject* sender)
{
    sendRadioOption(sender, disconnectTrackingOption, 1,
                    L10n::text("DISCONNECT_TRACKING_ERROR", "Disconnect Tracking Error", ""));
}

void MainViewController::resetSound(QObject* sender)
{
    sendRadioOption(sender, resetSoundOption, 1, L10n::text("RESET_SOUND_ERROR", "Reset Sound Error", ""));
}

void MainViewController::identifyBluetooth(QObject* sender)
{
    sendRadioOption(sender, identifyBluetoothOption, 1,
                    L10n::text("IDENTIFY_BLUETOOTH_ERROR", "Identify Bluetooth Error", ""));
}

void MainViewController::setChargerStatus(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    const auto info = dataSource->getBLEInfoForDevice(*fguid);
    if (!info)
        return;
    std::optional<Command> command;
    // Decided from the record of the click; a record without a charging state sends nothing.
    if (info->battery && info->battery->charging) {
        const uint64_t value = *info->battery->charging ? 0 : 1;
        command = [value](const DriverClient& client, std::string device) {
            return client.setBLEOfDevice(std::move(device), chargerOption, value);
        };
    }
    sendRadioCommand(sender, *fguid, std::move(command), chargerErrorTitle());
}

void MainViewController::drainBattery(QObject* sender)
{
    sendRadioOption(sender, drainBatteryOption, kDrainValue, chargerErrorTitle());
}

std::string MainViewController::chargerErrorTitle()
{
    return L10n::text("SET_BLUETOOTH_CHARGER_STATE_ERROR", "Set Bluetooth Charger State Error", "");
}

}  // namespace quiven::shell
