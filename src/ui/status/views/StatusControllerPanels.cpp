// The Status tab's entry points into its enclosure picture, component tables and the portable
// model's setting panels (the registration button and the scrub row are in
// StatusControllerCloud.cpp).
#include "ui/status/views/StatusController.h"

#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/host/AppLog.h"
#include "ui/status/views/FanTableView.h"
#include "ui/status/views/PortTableView.h"
#include "ui/status/SettingPanelModels.h"
#include "ui/status/views/ActivityStatusView.h"
#include "ui/status/views/RudevuTableView.h"
#include "ui/status/views/SSDTableView.h"
#include "ui/status/views/SidelightStatusView.h"
#include "ui/status/views/StorageTableView.h"
#include "ui/status/views/TrackingStatusView.h"

#include <QtWidgets/QLabel>

namespace quiven {

namespace {

// Maps a table's component kind to the button type of the picture. The return after the switch
// serves ports and also gives the function a result for a value outside the enumeration.
DeviceViewButtonType buttonType(ComponentKind kind)
{
    switch (kind) {
    case ComponentKind::fan:
        return DeviceViewButtonType::fan;
    case ComponentKind::ssd:
        return DeviceViewButtonType::ssd;
    case ComponentKind::port:
        break;
    }
    return DeviceViewButtonType::port;
}

}  // namespace

void StatusController::setupDeviceImageView()
{
    deviceImageView->delegate = this;
    // Qt hides a widget when its parent changes, so the parent is set only if it differs.
    if (deviceImageView->parentWidget() != this)
        deviceImageView->setParent(this);
    layoutViews();
}

// Exchanges the picture and its buttons together. Any type other than dorvex gets the other
// picture and an empty button list. The fade is added before the new image is set.
void StatusController::setDeviceImage(DeviceType type, bool animated)
{
    const auto image = kit::Image::named(type == DeviceType::dorvex ? QStringLiteral("chassis") : QStringLiteral("tessuk"));
    if (animated)
        deviceImageView->addFadeTransition(QStringLiteral("deviceImageFade"), 0.2);
    deviceImageView->setImage(image);
    deviceImageView->setButtons(type == DeviceType::dorvex ? dorvexButtonConfigs() : std::vector<picture::ButtonConfig>{});
}

// Shows the name only when firmware information is there; without a client, a device or that
// information the label is hidden, so no former device's name remains.
void StatusController::updateProductName()
{
    auto client = dataSource();
    std::optional<LogFWInfo> fwinfo;
    if (client && currentlyDisplayed_)
        fwinfo = client->getFWInfoForDevice(*currentlyDisplayed_);
    if (!fwinfo) {
        productName->hide();
        return;
    }
    // The qualification is needed: inside the class the plain name means the label, which hides
    // the free function.
    productName->setText(QString::fromStdString(quiven::productName(fwinfo)));
    productName->show();
}

// Needs both the thermal page and the faults. With either missing the fan buttons are disabled,
// since their condition is unknown. A fault dictionary that is present but empty is a real answer:
// the buttons are enabled and none is marked by a fault.
void StatusController::updateFanButtons()
{
    auto client = dataSource();
    std::optional<LogTherm> therm;
    std::optional<FaultDictionary> faults;
    if (client && currentlyDisplayed_) {
        therm = client->getThermInfoForDevice(*currentlyDisplayed_);
        faults = client->getFaultsForDevice(*currentlyDisplayed_);
    }
    if (!therm || !faults) {
        deviceImageView->setEnabled(DeviceViewButtonType::fan, false);
        return;
    }
    deviceImageView->setEnabled(DeviceViewButtonType::fan, true);
    for (int index : faultedFans(*therm, *faults))
        deviceImageView->setFault(DeviceViewButtonType::fan, index, true);
}

// Follows the same pattern as the fans, with the host port page in place of the thermal one. Each
// look carries its own fault flag, so both true and false are passed on to the picture.
void StatusController::updateSSDButtons()
{
    auto client = dataSource();
    std::optional<LogPortInfo> ports;
    std::optional<FaultDictionary> faults;
    if (client && currentlyDisplayed_) {
        ports = client->getHostPortInfoForDevice(*currentlyDisplayed_);
        faults = client->getFaultsForDevice(*currentlyDisplayed_);
    }
    if (!ports || !faults) {
        deviceImageView->setEnabled(DeviceViewButtonType::ssd, false);
        return;
    }
    deviceImageView->setEnabled(DeviceViewButtonType::ssd, true);
    // Faults name the unit by the page's key, so an entry whose name differs is taken by its key;
    // such an answer is the device's fault and is reported once per key.
    const auto mismatch = [this](const std::string& key, const std::string& name) {
        // insert reports true only the first time a key is added. The set is a member, so the key
        // stays known over later refreshes and the log is not filled by repeats.
        if (reportedPortKeys_.insert(key).second)
            appLog().error("updateSSDButtons: host port key " + key + " differs from its name " + name);
    };
    for (const SSDButtonLook& look : ssdButtonLooks(*ports, *faults, mismatch))
        deviceImageView->setFault(DeviceViewButtonType::ssd, look.index, look.fault);
}

// Unlike fans and SSDs, ports are enabled one by one. Only the port page is required up front; the
// faults are handed over as a function to be called for them.
void StatusController::updatePortButtons()
{
    auto client = dataSource();
    std::optional<LogPortInfo> ports;
    if (client && currentlyDisplayed_)
        ports = client->getCtlrPortInfoForDevice(*currentlyDisplayed_);
    if (!ports) {
        deviceImageView->setEnabled(DeviceViewButtonType::port, false);
        return;
    }
    // Starts from all ports disabled, so a port that has neither a fault nor the enabled flag in
    // the new page does not keep an earlier enabled state.
    deviceImageView->setEnabled(DeviceViewButtonType::port, false);
    // The device id is present here, because ports can hold a value only if it was set above.
    const std::string fguid = *currentlyDisplayed_;
    const auto faults = [client, fguid] { return client->getFaultsForDevice(fguid); };
    for (const PortButtonLook& look : portButtonLooks(*ports, faults)) {
        // A fault takes precedence: for a faulted port only the fault is set, whatever its enabled
        // flag says.
        if (look.fault)
            deviceImageView->setFault(DeviceViewButtonType::port, look.index, true);
        else if (look.enabled)
            deviceImageView->setEnabled(DeviceViewButtonType::port, look.index, true);
    }
}

void StatusController::deselectAllTables()
{
    fanTableView->deselect();
    ssdTableView->deselect();
    portTableView->deselect();
}

// Carries a click in a table over to the picture; deviceImageViewButtonPressed handles the
// opposite direction.
void StatusController::componentItemClicked(ComponentKind kind, int index) { deviceImageView->selectButton(buttonType(kind), index); }

// Clears the selection of all three tables first, so a row chosen earlier in another table does
// not stay marked beside the new one. The button's checked state is passed on, so releasing a
// button reaches its table as unchecked.
void StatusController::deviceImageViewButtonPressed(DeviceImageView&, DeviceViewButton& button)
{
    deselectAllTables();
    const int t = button.tag();
    const Qt::CheckState state = button.isChecked() ? Qt::Checked : Qt::Unchecked;
    switch (button.config.type) {
    case DeviceViewButtonType::fan:
        // Button tags count from 1 and table indices from 0.
        fanTableView->select(t - 1, state);
        return;
    case DeviceViewButtonType::ssd:
        // Tags up to 6 go with 0 and higher ones with 3, while the second index starts again after
        // six: tag 6 gives 0 and 5, tag 7 gives 3 and 0, tag 8 gives 3 and 1.
        ssdTableView->select(t <= 6 ? 0 : 3, (t - 1) % 6, state);
        return;
    case DeviceViewButtonType::port:
        portTableView->select(t - 1, state);
        return;
    }
}

void StatusController::refreshTrackingStatus()
{
    // The model, not the controller, is held: a reload under way ends even when the panel goes.
    if (auto model = trackingStatusViewModel)
        model->refresh();
}

// The table is added before the layout runs, because layoutContent passes over a table whose
// parent is not contentView. The other table setups below keep the same order.
void StatusController::setupFanTableView()
{
    fanTableView->delegate = this;
    addToContent(fanTableView);
    layoutContent();
}

void StatusController::setupPortTableView()
{
    portTableView->delegate = this;
    addToContent(portTableView);
    layoutContent();
}

void StatusController::setupSSDTableView()
{
    ssdTableView->delegate = this;
    // This table is also given the data source, before it enters the content area.
    ssdTableView->setDataSource(dataSource_);
    addToContent(ssdTableView);
    layoutContent();
}

void StatusController::setupStorageTableView()
{
    addToContent(storageTableView);
    layoutContent();
}

void StatusController::setupRudevuTableView()
{
    addToContent(rudevuTableView);
    layoutContent();
}

// The desktop model's tables in the content area: the fan table at the top (64 pt high) and the
// port table at the bottom (88 pt: its heading and a whole row of port pairs), as wide as the
// area, the SSD table between them 8 pt from each.
// The portable model's tables and panels stack from the top, 16 pt in from the leading edge and
// 16 pt apart: storage, cooling, battery and tracking (16 pt short of the trailing edge),
// activity, label light; each one is placed only while the one it hangs below is there.
void StatusController::layoutContent()
{
    const int w = contentView->width();
    const int h = contentView->height();
    int top = 16;
    // Places one view and moves top below it, or returns false and leaves top alone when the view
    // is missing or not in the content area. At a width of 400 an inset of 0 gives 384 and an
    // inset of 16 gives 368.
    const auto stack = [&](QWidget* view, int height, int trailingInset) {
        if (!view || view->parentWidget() != contentView)
            return false;
        view->setGeometry(16, top, std::max(0, w - 16 - trailingInset), height);
        top += height + 16;
        return true;
    };
    // The chain stops at the first view that is not placed, so nothing below a gap is laid out.
    // With all five present their tops are 16, 86, 156, 236 and 306.
    if (stack(storageTableView, 54, 0) && stack(rudevuTableView, 54, 0) && stack(trackingStatusView, 64, 16) &&
        stack(activityStatusView, 54, 0))
        stack(sidelightStatusView, 54, 0);
    // The three tables from here on are placed independently of each other and of the stack above.
    if (fanTableView->parentWidget() == contentView)
        fanTableView->setGeometry(0, 0, w, 64);
    constexpr int portsHeight = 88;
    if (portTableView->parentWidget() == contentView)
        portTableView->setGeometry(0, std::max(0, h - portsHeight), w, portsHeight);
    // At a height of 400 the table runs from 72 to 304 and the ports begin at 312. In an area too
    // low for all three the height stops at 0 instead of going negative.
    if (ssdTableView->parentWidget() == contentView)
        ssdTableView->setGeometry(0, 64 + 8, w, std::max(0, h - 64 - 8 - 8 - portsHeight));
}

// Creates the panel once: a second call finds the view and returns. The panel must exist before
// the activity panel can be added, which in turn comes before the label light.
void StatusController::addTrackingStatusView()
{
    if (trackingStatusView || !currentlyDisplayed_)
        return;
    auto client = dataSource();
    if (!client)
        return;
    const std::string fguid = *currentlyDisplayed_;
    auto model = TrackingStatusViewModel::make(client, fguid);
    QPointer<StatusController> self(this);
    // The device id is copied, so a clicked fault is reported for the device the panel was made
    // for, even if another one is displayed by then.
    auto* view = new TrackingStatusView(model, [self, fguid](const std::vector<FaultInfo>& faults) {
        if (self)
            self->componentFaultClicked(faults, fguid);
    });
    view->setObjectName(QStringLiteral("trackingStatusView"));
    // Moved only after the view has been given the model, since model is empty afterwards. The
    // member is what refreshTrackingStatus uses.
    trackingStatusViewModel = std::move(model);
    // Must be set before layoutContent, which finds the panel through this member.
    trackingStatusView = view;
    addToContent(view);
    layoutContent();
}

// Requires the tracking panel, because the layout hangs this one below it. An empty device id is
// refused as well as a missing one.
void StatusController::addActivityStatusView()
{
    if (activityStatusView || !currentlyDisplayed_ || currentlyDisplayed_->empty() || !trackingStatusView)
        return;
    auto client = dataSource();
    if (!client)
        return;
    auto* view = new ActivityStatusView(ActivityStatusModel::make(client, *currentlyDisplayed_));
    view->setObjectName(QStringLiteral("activityStatusView"));
    activityStatusView = view;
    addToContent(view);
    layoutContent();
}

// Keeps the same rules as the activity panel, which it hangs below and which must therefore be
// there first.
void StatusController::addSidelightStatusView()
{
    if (sidelightStatusView || !currentlyDisplayed_ || currentlyDisplayed_->empty() || !activityStatusView)
        return;
    auto client = dataSource();
    if (!client)
        return;
    auto* view = new SidelightStatusView(SidelightStatusModel::make(client, *currentlyDisplayed_));
    view->setObjectName(QStringLiteral("sidelightStatusView"));
    sidelightStatusView = view;
    addToContent(view);
    layoutContent();
}

// Hands one set of records to the three tables, so they all show the same reading. The SSD table
// takes faults before frus, the fan table the other way round.
void StatusController::updateDorvexTables(const DeviceRecords& records)
{
    fanTableView->update(records.fguid, records.frus, records.faults);
    portTableView->update(records.fguid, records.ctlrPortInfo, records.faults);
    ssdTableView->update(records.fguid, records.faults, records.frus, records.hostPortInfo);
}

// Only the storage table gets the host port page, from which it reads the used life.
void StatusController::updateTessukTables(const DeviceRecords& records)
{
    storageTableView->update(records.fguid, records.frus, records.faults, records.hostPortInfo);
    rudevuTableView->update(records.fguid, records.frus, records.faults);
}

}  // namespace quiven
