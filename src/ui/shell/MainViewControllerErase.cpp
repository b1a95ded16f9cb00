// The erase action of a device's submenu: the device must run its recovery firmware (the desktop
// model) with recovery firmware of at least 1.3.0; then the type-to-confirm erase window opens,
// or comes forward when it is open. Each failed gate is explained, with the help page on offer.
#include "ui/shell/MainViewController.h"

#include "shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/ports/VendorVersion.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/dialogs/DestructiveActionType.h"
#include "ui/shell/ModalAlert.h"

namespace quiven::shell {

namespace {

constexpr VendorVersion kEraseMinimum{1, 3, 0};

// An OK / More Info alert; More Info opens the Firmware Recovery help page.
void explain(std::string message, std::string information)
{
    const ModalResponse answer = runModal(makeAlert(AlertStyle::informational, std::move(message), std::move(information),
                                                    {L10n::text("ALERT_CONFIRM_OK", "OK", ""),
                                                     L10n::text("ALERT_CONFIRM_MORE", "More Info", "")}));
    if (answer != ModalResponse::alertSecondButtonReturn)
        return;
    if (const auto& url = SUPPORT_DFU_URL(); url && url->isValid())
        platform::workspace::Workspace::shared().open(url->toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace

bool MainViewController::checkRecoveryMode(const std::string& fguid, const std::string& deviceName)
{
    if (dataSource->getDeviceDFUState(fguid).value_or(false))
        return true;
    explain(L10n::format(L10n::text("ALERT_ERASE_DFU", "Device “%@” must be started in Firmware Recovery mode to be erased.", ""),
                         {deviceName}),
            {});
    return false;
}

void MainViewController::eraseMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid || !appDelegate())
        return;
    const VendorVersion version = dataSource->getDeviceVendorVersion(*fguid);
    const std::string name = displayName(*fguid);
    const std::optional<DeviceType> model = dataSource->getDeviceTypeForDevice(*fguid);
    const DestructiveActionType action = DestructiveActionType::eraseDevice(name, model);
    if (model == DeviceType::dorvex && !checkRecoveryMode(*fguid, name))
        return;
    if (kEraseMinimum <= version) {
        openDestructiveWindow(action, *fguid);
        return;
    }
    explain(L10n::format(L10n::text("ALERT_ERASE_DFU_UPDATE",
                                    "Recovery firmware for device “%@” must be updated before using this feature.", ""),
                         {name}),
            L10n::text("ALERT_ERASE_DFU_UPDATE_INFO",
                       "Exit Firmware Recovery mode, then locate your device in the Devices menu and select Update "
                       "Recovery Firmware.",
                       ""));
}

}  // namespace quiven::shell
