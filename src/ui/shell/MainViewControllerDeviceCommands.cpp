// The device commands of a device's submenu: rescan, disconnect, identify, the two restarts,
// reset alerts, diagnostic core and data scrub, with the common steps every device action takes:
// the device from the clicked item's parent item, confirmations built in place, driver-client
// operations in their completion form and failures shown on the main queue.
#include "ui/shell/MainViewController.h"

#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/host/AppLog.h"
#include "foundation/preferences/Preferences.h"
#include "logpages/JobName.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/shell/ModalAlert.h"

#include <fmt/format.h>

namespace quiven::shell {

using platform::dispatch::Queue;

namespace {

// The titles are looked up at each call. The alerts below read their answer by button position, so
// moving a title within a button list changes what the answer means.
std::string cancelTitle() { return L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", ""); }
std::string continueTitle() { return L10n::text("ALERT_CONFIRM_CONTINUE", "Continue", ""); }

}  // namespace

// Goes from the clicked action to the item that holds its submenu and reads the GUID that
// rebuildDevicesMenu put there. An action without such a parent, or a parent without a GUID, gives
// nullopt, and the handlers then do nothing.
std::optional<std::string> MainViewController::deviceOf(QObject* sender)
{
    ActionMenuItem* parent = parentItem(sender);
    if (!parent || !parent->fguid())
        return std::nullopt;
    return parent->fguid();
}

// Needs a data source. The records are fetched at each call, so a name shown in a second alert
// reflects the device as it is by then.
std::string MainViewController::displayName(const std::string& fguid) const
{
    auto hwconf = dataSource->getHWConfForDevice(fguid);
    auto fwinfo = dataSource->getFWInfoForDevice(fguid);
    return deviceName(hwconf, fwinfo, fguid);
}

// Sends the request without asking the user, so confirmations belong in the callers. Success is
// silent. The completion doesn't capture the controller, so a failure is still shown if the
// controller has gone in the meantime.
void MainViewController::resetDevice(const std::string& fguid, DeviceNSSR nssr)
{
    dataSource->resetDevice(fguid, nssr, [](std::optional<LocalizedError> error) {
        if (!error)
            return;
        // The alert is modal user interface and has to run on the main thread, whichever thread
        // the completion arrives on. The text is copied out first because the error ends with the
        // completion.
        Queue::main().async([text = error->localizedDescription()] {
            runModal(makeAlert(AlertStyle::critical,
                               L10n::format(L10n::text("DEVICE_RESET_FAILED", "Failed to reset device: %@",
                                                       "Failed to reset device"),
                                            {text}),
                               {}, {cancelTitle()}));
        });
    });
}

// The clicked item's device plays no part here, and the outcome of the refresh is not shown.
void MainViewController::rescanForContainersMenuItemClicked(QObject*)
{
    dataSource->refresh(std::nullopt, false, true, [](std::optional<LocalizedError>) {});
}

void MainViewController::disconnectMenuItemClicked(QObject* sender)
{
    if (auto fguid = deviceOf(sender))
        dataSource->disconnectDevice(*fguid, false);
}

// Identify is sent down the reset path with the value ping, at once: there is no confirmation and
// no eject, and a failure comes up in resetDevice's alert.
void MainViewController::identifyMenuItemClicked(QObject* sender)
{
    if (auto fguid = deviceOf(sender))
        resetDevice(*fguid, DeviceNSSR::ping);
}

// Differs from resetDeviceMenuItemClicked in the value sent, quit instead of halt, and in the
// alert text. The last argument is only a label for the log.
void MainViewController::resetFirmwareMenuItemClicked(QObject* sender)
{
    if (auto fguid = deviceOf(sender))
        restart(*fguid, DeviceNSSR::quit, restartAlertFirmware, "resetFirmwareMenuItemClicked");
}

void MainViewController::resetDeviceMenuItemClicked(QObject* sender)
{
    if (auto fguid = deviceOf(sender))
        restart(*fguid, DeviceNSSR::halt, restartAlertDevice, "resetDeviceMenuItemClicked");
}

// Asks first, then ejects the device's containers, and resets only after the eject has answered. A
// clean eject leads straight to resetDevice, a failed one to a second question. The operation is
// kept as a bare pointer until the eject completes, so callers must pass a string literal or
// something else that lives as long.
void MainViewController::restart(const std::string& fguid, DeviceNSSR nssr, const std::string& format,
                                 const char* operation)
{
    const std::string name = displayName(fguid);
    const ModalResponse answer =
        runModal(makeAlert(AlertStyle::critical, L10n::format(format, {name}), {}, {cancelTitle(), continueTitle()}));
    if (answer == ModalResponse::alertFirstButtonReturn)
        return;
    // The eject finishes after this method has returned, and the controller may be deleted by
    // then. The weak pointer turns to null in that case and the reset is not sent.
    QPointer<MainViewController> weak(this);
    dataSource->ejectDevice(fguid, [weak, fguid, nssr, operation](std::optional<LocalizedError> error) {
        // Logged before the hop to the main queue, so the failed eject is on record even when the
        // controller no longer exists.
        if (error)
            appLog().log(fmt::format("{}: eject failed: {}\n", operation, error->localizedDescription()));
        // The controller is only looked at on the main thread.
        Queue::main().async([weak, fguid, nssr, reason = error ? std::optional(error->localizedDescription()) : std::nullopt] {
            if (!weak)
                return;
            if (reason)
                weak->confirmRestartAfterFailedEject(fguid, nssr, *reason);
            else
                weak->resetDevice(fguid, nssr);
        });
    });
}

// Runs on the main thread, called from the eject's completion. It doesn't try the eject again:
// agreeing here resets the device with the containers as they are.
void MainViewController::confirmRestartAfterFailedEject(const std::string& fguid, DeviceNSSR nssr,
                                                        const std::string& reason)
{
    // A restart with containers still mounted drops them with whatever they had not written: the
    // user decides once more, knowing which containers stayed.
    const std::string message = L10n::format(
        L10n::text("ALERT_RESTART_EJECT_FAILED", "Containers on device “%@” could not be ejected: %@", ""),
        {displayName(fguid), reason});
    const ModalResponse answer =
        runModal(makeAlert(AlertStyle::critical, message, {},
                           {cancelTitle(), L10n::text("ALERT_CONFIRM_RESTART_ANYWAY", "Restart Anyway", "")}));
    // Restart Anyway is the second button, and only that answer goes on. Every other answer leaves
    // the device alone.
    if (answer == ModalResponse::alertSecondButtonReturn)
        resetDevice(fguid, nssr);
}

// Changes two preferences and then asks the driver client to reset the faults. The preferences are
// written before the driver client has answered, so they stay changed when the reset fails, and
// such a failure goes to the log without an alert.
void MainViewController::resetAlertsMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    // This clears the whole stored record of reported faults, not just the part for the clicked
    // device.
    Preferences::quivenReportedFaults().setWrappedValue(std::nullopt);
    // An unset preference counts as an empty list. The list is a copy, so the added GUID takes
    // effect only when it is written back below.
    auto hidden = Preferences::quivenHideFaultsForDevices().wrappedValue().value_or(Preferences::Strings{});
    hidden.push_back(*fguid);
    Preferences::quivenHideFaultsForDevices().setWrappedValue(hidden);
    dataSource->resetFaultsForDevice(*fguid, [](std::optional<LocalizedError> error) {
        if (error)
            appLog().log(fmt::format("failed to reset fault alerts: {}", error->localizedDescription()));
    });
}

void MainViewController::coreMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    const std::string format = L10n::text(
        "ALERT_BEFORE_CORE",
        "Data loss may occur when generating a diagnostic core file.\n\nSave all open files first, and only Continue if "
        "device “%@” is not responding and quiven Support has been contacted.\n\nAfter the core file is generated, the "
        "device firmware will restart automatically.",
        "Data loss may occur when generating a diagnostic core file.");
    const ModalResponse answer = runModal(
        makeAlert(AlertStyle::critical, L10n::format(format, {displayName(*fguid)}), {}, {cancelTitle(), continueTitle()}));
    // Only Continue, the second button, sends the request. Unlike restart, this path doesn't eject
    // the containers first, which is why the alert tells the user to save open files.
    if (answer == ModalResponse::alertSecondButtonReturn)
        resetDevice(*fguid, DeviceNSSR::core);
}

void MainViewController::dataScrubMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    // The order of the titles fixes the answers: Start is the first button, Cancel the second and
    // More Info the third. Cancel matches neither test below, so the method ends without doing
    // anything.
    const ModalResponse answer = runModal(makeAlert(
        AlertStyle::informational, L10n::text("ALERT_DATA_SCRUB_MSG", "Begin Data Scrub.", ""),
        L10n::text("ALERT_DATA_SCRUB_INFO", "Progress is visible from the Status tab.", ""),
        {L10n::text("ALERT_CONFIRM_START", "Start", ""), cancelTitle(), L10n::text("ALERT_CONFIRM_MORE", "More Info", "")}));
    if (answer == ModalResponse::alertFirstButtonReturn) {
        dataSource->startJobOnDevice(*fguid, JobName::scrub, [](std::optional<LocalizedError> error) {
            if (!error)
                return;
            // As in resetDevice, the failure text is copied and the modal alert is moved to the
            // main queue. A job that starts shows nothing here.
            Queue::main().async([text = error->localizedDescription()] {
                // The alert's own default style.
                runModal(makeAlert(AlertStyle::warning,
                                   L10n::format(L10n::text("ALERT_DATA_SCRUB_FAIL", "Failed to start data scrub: %@", ""),
                                                {text}),
                                   {}, {cancelTitle()}));
            });
        });
        return;
    }
    // The link may be absent, in which case More Info opens nothing. FullyEncoded keeps reserved
    // and non-ASCII characters percent-encoded, for example a space as %20, so the string is
    // handed on as a valid URL.
    if (answer == ModalResponse::alertThirdButtonReturn)
        if (const auto& url = SUPPORT_SCRUB_URL())
            platform::workspace::Workspace::shared().open(url->toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace quiven::shell
