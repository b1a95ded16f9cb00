/*
 * Composes Alert values for ejecting devices and shows nothing itself. The question before an
 * eject and the report after it each choose between wording for all devices and wording for one,
 * by comparing the GUID with invalidGUID(); the daisy chain warning has only the single-device
 * form. The device records serve just to find the name that goes into the text.
 */
#include "ui/dialogs/DisconnectAlerts.h"

#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"

namespace quiven {

namespace {

// An exact string comparison, so callers must pass the value of invalidGUID() itself to get the
// wording for all devices.
bool allDevices(const std::string& fguid) { return fguid == invalidGUID(); }

std::string cancel() { return L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel"); }

}  // namespace

Alert DisconnectAlerts::confirmDisconnect(const std::optional<LogHWConf>& hwconf,
                                          const std::optional<LogFWInfo>& fwinfo, const std::string& fguid)
{
    Alert alert;
    alert.style = AlertStyle::informational;
    if (allDevices(fguid)) {
        alert.windowTitle = L10n::text("ALERT_DISCONNECT_ALL_TITLE", "Eject Devices", "");
        alert.messageText =
            L10n::text("ALERT_DISCONNECT_ALL_MESSAGE", "Eject all volumes and disconnect all devices?", "");
    } else {
        alert.windowTitle = L10n::text("ALERT_DISCONNECT_ONE_TITLE", "Eject Device", "");
        // The name in the braces replaces the “%@” placeholder, so every translation of this key
        // has to keep one.
        alert.messageText = L10n::text("ALERT_DISCONNECT_ONE_MESSAGE",
                                       "Eject all volumes and disconnect device “%@”?", "",
                                       {deviceName(hwconf, fwinfo, fguid)});
    }
    // The order of the addButton calls is part of the contract: a caller that takes the second
    // button as consent would read Cancel as OK if these two were swapped.
    alert.addButton(cancel());
    alert.addButton(L10n::text("ALERT_CONFIRM_OK", "OK", "OK"));
    return alert;
}

// There is no branch for all devices here: invalidGUID() would go through deviceName like any
// other GUID.
Alert DisconnectAlerts::confirmDaisyChain(const std::optional<LogHWConf>& hwconf,
                                          const std::optional<LogFWInfo>& fwinfo, const std::string& fguid)
{
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.windowTitle = L10n::text("ALERT_DISCONNECT_DAISY_TITLE", "Daisy Chain Detected", "");
    alert.messageText = L10n::text(
        "ALERT_DISCONNECT_DAISY_MESSAGE",
        "Thunderbolt ports from device “%@” are in a daisy chain with other devices. Continue ejecting?", "",
        {deviceName(hwconf, fwinfo, fguid)});
    alert.informativeText = L10n::text("ALERT_DISCONNECT_DAISY_INFORM",
                                       "Ejecting and disconnecting will also disconnect downstream devices.", "");
    alert.addButton(cancel());
    alert.addButton(L10n::text("ALERT_CONFIRM_CONTINUE", "Continue", "Continue"));
    return alert;
}

Alert DisconnectAlerts::disconnectFinished(const std::optional<LogHWConf>& hwconf,
                                           const std::optional<LogFWInfo>& fwinfo, const std::string& fguid,
                                           const std::optional<LocalizedError>& error)
{
    Alert alert;
    const bool all = allDevices(fguid);
    // The presence of an error alone decides between the two reports; the failure branch returns
    // early, so the advice on reconnecting further down appears only after a success.
    if (error) {
        const std::string description = error->localizedDescription();
        alert.style = AlertStyle::critical;
        // The arguments fill the placeholders in order: the single-device text takes the name and
        // then the error's description, the text for all devices the description only.
        alert.messageText = all ? L10n::text("ALERT_DISCONNECT_ALL_FAILED", "Some devices could not be ejected. %@",
                                             "", {description})
                                : L10n::text("ALERT_DISCONNECT_ONE_FAILED", "Device “%@” could not be ejected. %@", "",
                                             {deviceName(hwconf, fwinfo, fguid), description});
        // The report asks nothing, so one button is enough to dismiss it.
        alert.addButton(cancel());
        return alert;
    }
    alert.style = AlertStyle::informational;
    alert.messageText =
        all ? L10n::text("ALERT_DISCONNECT_ALL_DONE",
                         "All devices have been ejected. Thunderbolt cables can be safely detached.", "")
            : L10n::text("ALERT_DISCONNECT_ONE_DONE",
                         "Device “%@” has been ejected. Thunderbolt cables can be safely detached.", "",
                         {deviceName(hwconf, fwinfo, fguid)});
    alert.informativeText = L10n::text("ALERT_DISCONNECT_RECONNECT",
                                       "To reconnect with a device, disconnect and reconnect all Thunderbolt cables.",
                                       "");
    alert.addButton(L10n::text("ALERT_CONFIRM_OK", "OK", "OK"));
    return alert;
}

}  // namespace quiven
