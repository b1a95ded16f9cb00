// The Status tab's entry points into its enclosure picture, registration button, scrub progress,
// component tables and the portable model's panels. Until those views exist the tables are empty
// widgets that are only put into and taken out of the content area, and the rest does nothing.
#include "ui/status/views/StatusController.h"

#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"

#include <QtWidgets/QLabel>

namespace quiven {

void StatusController::setDeviceImage(DeviceType, bool) {}

void StatusController::updateProductName()
{
    auto client = dataSource();
    if (!client || !currentlyDisplayed_) {
        productName->clear();
        return;
    }
    productName->setText(QString::fromStdString(quiven::productName(client->getFWInfoForDevice(*currentlyDisplayed_))));
}

void StatusController::updateFanButtons() {}
void StatusController::updatePortButtons() {}
void StatusController::updateSSDButtons() {}
void StatusController::refreshRegistrationButton() {}
void StatusController::subscribeScrubProgress() {}
void StatusController::refreshTrackingStatus() {}
void StatusController::deselectAllTables() {}

void StatusController::setupFanTableView() { addToContent(fanTableView); }
void StatusController::setupPortTableView() { addToContent(portTableView); }
void StatusController::setupSSDTableView() { addToContent(ssdTableView); }
void StatusController::setupStorageTableView() { addToContent(storageTableView); }
void StatusController::setupRudevuTableView() { addToContent(rudevuTableView); }

void StatusController::addTrackingStatusView() {}
void StatusController::addActivityStatusView() {}
void StatusController::addSidelightStatusView() {}

void StatusController::updateDorvexTables(const DeviceRecords&) {}
void StatusController::updateTessukTables(const DeviceRecords&) {}

}  // namespace quiven
