/*
 * Gives device sheets their Cancel button and the display name of the device or container they act
 * on.
 */
#include "ui/dialogs/views/DeviceSheetController.h"

#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"

namespace quiven {

DeviceSheetController::DeviceSheetController(QWidget* parent)
    : SummaryViewController(QString::fromStdString(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")), parent)
{
}

// Looked up anew on each call. Without a driver client nothing can be queried, so the container's
// GUID, or else the device's, stands in for the name.
QString DeviceSheetController::targetName() const
{
    if (!dataSource)
        return QString::fromStdString(nguid.value_or(fguid));
    if (nguid)
        return QString::fromStdString(containerName(dataSource->getNSInfoForContainer(fguid, *nguid), *nguid));
    return QString::fromStdString(
        deviceName(dataSource->getHWConfForDevice(fguid), dataSource->getFWInfoForDevice(fguid), fguid));
}

}  // namespace quiven
