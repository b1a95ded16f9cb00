// The Status tab's device actions: the accessories link, the update notice, the information
// sheet, locate, mute, the fault window (from the tab's button and from a component's fault
// button) and disconnect.
#include "ui/status/views/StatusController.h"

#include "device/DeviceNSSR.h"
#include "driverclient/DriverClient.h"
#include "driverclient/RegistrationService.h"
#include "faults/FaultEventName.h"
#include "faultwindow/model/FaultViewConfig.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/host/HostInfo.h"
#include "foundation/host/KextBundleVersions.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/dialogs/views/DFUModeController.h"
#include "ui/dialogs/views/InfoController.h"
#include "ui/faults/FaultViewController.h"
#include "ui/kit/Image.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/WindowController.h"
#include "ui/status/views/PlainLabel.h"
#include "update/Update.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>

#include <QCoroTask>

namespace quiven {

namespace {

// "Capture Logs..." for the device the action names when it runs.
FaultViewConfig capturePage(FaultInfo fault, std::function<void()> capture)
{
    return FaultViewConfig{std::move(fault), true, captureLogsButtonTitle(), std::move(capture)};
}

}  // namespace

void StatusController::storeAccessoriesButtonClicked()
{
    // Fully encoded, the address is plain ASCII, so converting it to a std::string loses nothing.
    platform::workspace::Workspace::shared().open(ACCESSORIES_SITE_URL().toString(QUrl::FullyEncoded).toStdString());
}

void StatusController::updateAvailableButtonClicked()
{
    // The update flow presents what it finds and reports its own failures.
    Update().checkForUpdates(dataSource(), false, [] {});
}

void StatusController::deviceInfoButtonClicked()
{
    if (!currentlyDisplayed_)
        return;
    InfoController::present(window(), *currentlyDisplayed_, std::nullopt, dataSource_, [] {});
}

void StatusController::deviceLocateButtonClicked()
{
    if (!currentlyDisplayed_)
        return;
    auto client = dataSource();
    if (!client)
        return;
    // The device makes itself known where it stands; the screen says the request went out, and
    // the button takes no second click until it has.
    QPointer<QPushButton> locate = deviceLocateButton;
    // Disabled only after both early returns, because the reply below is the one place in this
    // method that enables it again; disabling any earlier could leave it dead with no request
    // under way.
    locate->setEnabled(false);
    // The shown device's own name: with several devices the headline is the device menu, and
    // the single device's label holds nothing.
    QString name;
    // Read at the click, so the message names the device that was asked even if the selection has
    // moved on by the reply. The name stays empty when displayOrder_ has no entry for the GUID.
    for (const DisplayData& d : displayOrder_)
        if (d.deviceGUID == *currentlyDisplayed_)
            name = QString::fromStdString(d.deviceName);
    // The reply touches widgets only through the main queue. It captures the button weakly and the
    // name by value, not the controller, so the tab may be gone by the time it arrives.
    client->resetDevice(*currentlyDisplayed_, DeviceNSSR::ping, [locate, name](std::optional<LocalizedError> error) {
        platform::dispatch::Queue::main().async([locate, name, failed = error.has_value()] {
            if (!locate)
                return;
            // Enabled on success and failure alike; only the tooltip also needs success and a
            // button still on screen.
            locate->setEnabled(true);
            if (!failed && locate->isVisible())
                QToolTip::showText(locate->mapToGlobal(QPoint(0, locate->height())),
                                   QString::fromStdString(L10n::text("STATUS_LOCATE_SENT", "Locating “%1”…", "")).arg(name), locate);
        });
        if (!error)
            return;
        // A failure queues this second block behind the one that enables the button. The text is
        // copied out now because the error belongs to the callback.
        platform::dispatch::Queue::main().async([description = error->localizedDescription()] {
            Alert alert;
            alert.style = AlertStyle::critical;
            alert.messageText = L10n::text("DEVICE_RESET_PING_FAILED", "Failed to locate device: %@",
                                           "Failed to locate device", {description});
            alert.addButton(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel"));
            UserAlert::show(std::move(alert));
        });
    });
}

void StatusController::deviceMuteButtonClicked()
{
    if (!currentlyDisplayed_)
        return;
    auto client = dataSource();
    if (!client)
        return;
    const auto hwconf = client->getHWConfForDevice(*currentlyDisplayed_);
    // The click inverts the cached mute state, so without a known state there is nothing to send.
    if (!hwconf || !hwconf->mute)
        return;
    const bool muted = !*hwconf->mute;
    // The coroutine lambda captures nothing and takes its state as parameters: those are copied
    // into the coroutine's frame, while captures would die with the lambda object when this method
    // returns. The shared client stays alive in that frame across the wait.
    auto task = [](QPointer<StatusController> self, std::shared_ptr<DriverClient> client, std::string fguid,
                   bool muted) -> QCoro::Task<void> {
        const auto result = co_await client->setMuteOfDevice(std::move(fguid), muted);
        if (!result) {
            // The error's text, as every other failure shows it: its code is a key of the strings
            // table, which says nothing to the user.
            UserAlert::Parameters p;
            p.title = "Mute Device Error";
            p.message = result.error().localizedDescription();
            UserAlert::show(std::move(p));
            co_return;
        }
        // The controller may have been destroyed during the wait, so this check has to come after
        // it. The failure alert above needs no controller and is shown regardless.
        if (!self)
            co_return;
        // The symbol changes only once the device has accepted the request. Cached true, for
        // example, sends false and ends with "bell.circle".
        self->muteSymbolName_ = muted ? QStringLiteral("bell.slash.circle") : QStringLiteral("bell.circle");
        if (auto symbol = kit::Image::systemSymbol(self->muteSymbolName_))
            self->deviceMuteButton->setIcon(symbol->icon(kit::controlTextColor()));
    };
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without its handle.
    task(QPointer<StatusController>(this), client, *currentlyDisplayed_, muted);
}

// The first case that applies decides what is shown: differing driver versions, then a device in
// DFU state, then the device's own visible faults. The version case needs neither a selection nor
// a client, so both are checked only after it.
void StatusController::deviceFaultButtonClicked()
{
    auto client = dataSource();
    QPointer<StatusController> self(this);
    // Captures the logs of the device shown when the page's button is pressed.
    const auto captureShown = [self] {
        if (!self || !self->currentlyDisplayed_)
            return;
        LoggerService::shared().captureLogs(*self->currentlyDisplayed_, self->dataSource());
    };

    const std::optional<std::string> installed = kextBundleVersions().longVersion;
    const std::optional<std::string> loaded = kextVersion();
    // Both versions must be known; if either is missing, that does not count as a difference and
    // the device's state is looked at instead.
    if (installed && loaded && *installed != *loaded) {
        FaultInfo fault;
        fault.event = std::string(rawValue(isMacOSOlderThan13() ? FaultEventName::host_mac_driver_legacy : FaultEventName::host_mac_driver));
        fault.ts = DateClock::now();
        fault.inject = false;
        fault.visible = true;
        fault.prio = FaultPriority::medium;
        // No device name is passed, since this fault concerns the host's driver.
        presentSheet(FaultViewController::show({capturePage(std::move(fault), captureShown)}, std::nullopt));
        return;
    }
    if (!currentlyDisplayed_ || !client)
        return;
    // A copy, so that every lookup and the registration action below keep to this device even if
    // the selection changes while the sheet is open.
    const std::string fguid = *currentlyDisplayed_;
    // An unknown DFU state counts as false. A device in that state never reaches its fault list,
    // even when no recovery window could be made.
    if (client->getDeviceDFUState(fguid).value_or(false)) {
        if (WindowController* recovery = DFUModeController::makeWindowController(fguid, dataSource_))
            presentSheet(recovery->window());
        return;
    }
    const std::optional<FaultDictionary> log = client->getFaultsForDevice(fguid);
    if (!log)
        return;
    std::vector<FaultInfo> deviceFaults;
    // Faults that name a component are left out; componentFaultClicked() is given its own list for
    // those.
    for (const auto& [key, fault] : *log)
        if (!fault.fru)
            deviceFaults.push_back(fault);
    if (deviceFaults.empty())
        return;
    const std::string name = deviceName(client->getHWConfForDevice(fguid), client->getFWInfoForDevice(fguid), fguid);
    const bool passkey = client->isDevicePasskeyProtected(fguid);
    std::vector<FaultViewConfig> pages;
    for (const FaultInfo& fault : deviceFaults) {
        // A fault without a visibility flag counts as hidden. Two device faults both marked not
        // visible pass the empty check above but yield no page, hence the second check after the
        // loop.
        if (!fault.visible.value_or(false))
            continue;
        // Only a device without passkey protection gets the register button; on a protected one
        // the same fault gets the log capture page.
        if (fault.event == std::string(rawValue(FaultEventName::host_register_device)) && !passkey) {
            const auto registerDevice = [self, fguid] {
                auto task = [](QPointer<StatusController> self, std::string fguid) -> QCoro::Task<void> {
                    if (!self)
                        co_return;
                    // The client is looked up when the button is pressed, so an open sheet does
                    // not keep it alive. From here the local pointer holds it until registration
                    // answers, and nothing after the wait uses the controller.
                    auto client = self->dataSource();
                    if (!client)
                        co_return;
                    const RegistrationStatus status = co_await client->registerDevice(fguid);
                    RegistrationService::showDeviceRegistrationResult(true, status.error);
                };
                task(self, fguid);
            };
            pages.push_back(FaultViewConfig{fault, true, registerDeviceButtonTitle(), registerDevice});
        } else {
            pages.push_back(capturePage(fault, captureShown));
        }
    }
    if (pages.empty())
        return;
    presentSheet(FaultViewController::show(std::move(pages), name));
}

void StatusController::componentFaultClicked(const std::vector<FaultInfo>& faults, const std::string& fguid)
{
    if (faults.empty())
        return;
    auto client = dataSource();
    std::optional<LogHWConf> hwconf;
    std::optional<LogFWInfo> fwinfo;
    // Without a client both records stay empty, and deviceName() has only the GUID to go by.
    if (client) {
        hwconf = client->getHWConfForDevice(fguid);
        fwinfo = client->getFWInfoForDevice(fguid);
    }
    QPointer<StatusController> self(this);
    std::vector<FaultViewConfig> pages;
    for (const FaultInfo& fault : faults) {
        // Unlike the tab's fault page, this captures the logs of the component's own device,
        // whatever is selected when the button is pressed. Every fault passed in gets a page,
        // hidden or not.
        pages.push_back(capturePage(fault, [self, fguid] {
            if (self)
                LoggerService::shared().captureLogs(fguid, self->dataSource());
        }));
    }
    presentSheet(FaultViewController::show(std::move(pages), deviceName(hwconf, fwinfo, fguid)));
}

void StatusController::presentSheet(QDialog* sheet)
{
    if (!sheet)
        return;
    if (!window()->isVisible()) {
        // The sheet is already owned here, so it must be deleted when there is no visible window
        // to carry it.
        delete sheet;
        return;
    }
    deselectAllTables();
    // Deletion waits for the event loop, so the dialog outlives the callback reporting its end;
    // the weak pointer covers a dialog that was destroyed before that.
    kit::beginSheet(window(), sheet, [dialog = QPointer<QDialog>(sheet)](int) {
        if (dialog)
            dialog->deleteLater();
    });
}

void StatusController::deviceDisconnectButtonClicked()
{
    if (!viewToDisplay_)
        return;
    auto client = dataSource();
    if (!client)
        return;
    // The view is tested before the selection because under "All Devices" the selection holds
    // invalidGUID(), which names no device. That case passes no GUID and true; a single device
    // passes its GUID and false.
    if (viewToDisplay_->kind == StatusViews::Kind::allDevicesStatusView) {
        client->disconnectDevice(std::nullopt, true);
        return;
    }
    if (currentlyDisplayed_)
        client->disconnectDevice(*currentlyDisplayed_, false);
}

}  // namespace quiven
