/*
 * Keeps the status tab in step with the connected devices, the selected one and the account.
 * Driver changes, menu choices and the tab's appearance lead to refreshDataSource(), which turns
 * displayOrder_ and currentlyDisplayed_ into viewToDisplay_; showDevice() then applies that view,
 * updates the tables from newly fetched records and decides the buttons. A new selection is stored
 * at once but drawn in a later turn of the main queue. Work that may finish after the controller
 * has gone holds it through a QPointer and tests that first.
 */
#include "ui/status/views/StatusController.h"

#include "account/UserAccountManager.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "ui/status/views/PlainLabel.h"
#include "foundation/gui/QuivenFont.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "foundation/host/KextBundleVersions.h"
#include "foundation/preferences/AppGroupDefaults.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/Animator.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/PopUpButton.h"
#include "ui/kit/QuivenButton.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/status/views/DevicesView.h"
#include "ui/status/views/FanTableView.h"
#include "ui/status/views/PortTableView.h"
#include "ui/status/views/RudevuTableView.h"
#include "ui/status/views/SSDTableView.h"
#include "ui/status/views/StorageTableView.h"
#include "ui/status/views/TrackingStatusView.h"
#include "ui/status/views/ActivityStatusView.h"
#include "ui/status/views/SidelightStatusView.h"
#include "ui/status/SettingPanelModels.h"
#include "ui/status/views/NoDeviceConnectedView.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <QCoroTask>

#include <algorithm>

namespace quiven {

namespace {

// The content area: filled with the control background and framed in dark grey, as the dark
// appearance draws them, with square corners.
class ContentView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        painter.setPen(QPen(kit::darkGrayColor(), 1));
        // Half a point inwards on each side, so that the one-point frame lies wholly within the
        // widget instead of being cut in half at its edge.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

QPushButton* button(const QString& title, QWidget* parent)
{
    auto* b = new QPushButton(kit::PopUpButton::menuText(title), parent);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

StatusController::StatusController(QWidget* parent)
    : ViewController(parent),
      accessoriesText_(QString::fromStdString(L10n::text("STATUS_ACCESSORIES_TEXT", "Buy accessories", ""))),
      noDeviceTitle_(QString::fromStdString(L10n::text("NO_DEVICE_DETECTED_TITLE", "No device detected", "")))
{
    // The scene comes first because the later steps rely on its widgets being there. The five
    // tables below are made without a parent, so no widget owns them until applyView() places them
    // in the content area.
    buildScene();
    contentView = new ContentView(this);
    contentView->setObjectName(QStringLiteral("contentView"));
    deviceImageView = new DeviceImageView(this);
    deviceImageView->setObjectName(QStringLiteral("deviceImageView"));
    // Outside the view until their model is shown.
    fanTableView = new FanTableView;
    fanTableView->setObjectName(QStringLiteral("fanTableView"));
    portTableView = new PortTableView;
    portTableView->setObjectName(QStringLiteral("portTableView"));
    ssdTableView = new SSDTableView;
    ssdTableView->setObjectName(QStringLiteral("ssdTableView"));
    storageTableView = new StorageTableView;
    storageTableView->setObjectName(QStringLiteral("storageTableView"));
    rudevuTableView = new RudevuTableView;
    rudevuTableView->setObjectName(QStringLiteral("rudevuTableView"));
}

// The callback is removed only if viewDidLoad() got as far as adding it. Tables that sit in the
// content area are deleted with it as Qt children; those without a parent at this moment belong to
// nobody else and are deleted here.
StatusController::~StatusController()
{
    if (callbackAdded_)
        if (auto client = dataSource())
            client->removeCallback(className);
    removeAllDevicesView();
    removePortablePanels();
    for (QWidget* table : std::initializer_list<QWidget*>{fanTableView, portTableView, ssdTableView, storageTableView, rudevuTableView})
        if (!table->parent())
            delete table;
}

void StatusController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::statusController, SceneIdentifier::statusController,
                                     [] { return new StatusController; });
}

// The scene's own views; their places are set by layoutViews().
void StatusController::buildScene()
{
    displayName = status::plainLabel(this);
    displayName->setFont(kit::font(QuivenFont::medium(20)));
    displayName->hide();
    deviceSelectionButton = new kit::PopUpButton(this);
    deviceSelectionButton->setAction([this] { deviceSelectionChanged(); });
    deviceSelectionButton->hide();
    productName = status::plainLabel(this);
    productName->setFont(kit::font(QuivenFont::regular(13)));
    deviceInfoButton = button(QString::fromStdString(L10n::text("STATUS_INFO_BUTTON", "Info", "")), this);
    deviceLocateButton = button(QString::fromStdString(L10n::text("STATUS_LOCATE_BUTTON", "Locate", "")), this);
    deviceMuteButton = button(QString::fromStdString(L10n::text("STATUS_MUTE_BUTTON", "Mute", "")), this);
    deviceFaultButton = button(QString::fromStdString(L10n::text("STATUS_FAULT_BUTTON", "Faults", "")), this);
    deviceDisconnectButton = button(QString::fromStdString(L10n::text("STATUS_DISCONNECT_BUTTON", "Disconnect", "")), this);
    for (QPushButton* b : {deviceInfoButton, deviceLocateButton, deviceMuteButton, deviceFaultButton, deviceDisconnectButton})
        b->hide();
    updateAvailableButton = button(QString::fromStdString(L10n::text("STATUS_UPDATE_AVAILABLE_BUTTON", "Update available", "")), this);
    storeAccessoriesButton = button(QString(), this);
    storeAccessoriesButton->setFlat(true);
    notSignedInButton = button(QString::fromStdString(L10n::text("STATUS_NOT_SIGNED_IN_BUTTON", "Not signed in", "")), this);
    notSignedInButton->setFlat(true);
    quivenCloudLabel = status::plainLabel(this);
    quivenCloudLabel->setText(QString::fromStdString(L10n::text("STATUS_CLOUD_LABEL", "quiven Cloud", "")));
    registerDeviceBtn = new QuivenButton(this);
    registerDeviceBtn->setText(QString::fromStdString(L10n::text("STATUS_REGISTER_DEVICE_BUTTON", "Register", "")));
    scrubUIStack = new QWidget(this);
    auto* scrub = new QHBoxLayout(scrubUIStack);
    scrub->setContentsMargins(0, 0, 0, 0);
    scrubProgressDescription = status::plainLabel(scrubUIStack);
    scrubProgressBar = new QProgressBar(scrubUIStack);
    scrubProgressBar->setTextVisible(false);
    scrubProgressBytesText = status::plainLabel(scrubUIStack);
    // Its symbol alone tells what a click does ("pause.circle" suspends, "play.circle" resumes).
    scrubSuspendResumeButton = button(QString(), scrubUIStack);
    scrubSuspendResumeButton->setFlat(true);
    scrubSuspendResumeButton->setIconSize(QSize(20, 20));
    scrubSuspendResumeButton->setToolTip(QString::fromStdString(L10n::text("STATUS_SCRUB_SUSPEND_BUTTON", "Suspend or resume the data scrub", "")));
    scrubProgressBar->setRange(0, 100);
    // The bar gives way first when the row is short: the description and the figures stay whole.
    scrubProgressBar->setMinimumWidth(40);
    scrub->addWidget(scrubProgressDescription);
    scrub->addWidget(scrubProgressBar, 1);
    scrub->addWidget(scrubProgressBytesText);
    scrub->addWidget(scrubSuspendResumeButton);
    scrubUIStack->hide();

    // Connects a button to a member function and drops the checked flag that clicked carries,
    // which these actions do not take.
    const auto on = [this](QPushButton* b, void (StatusController::*action)()) {
        connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    };
    on(storeAccessoriesButton, &StatusController::storeAccessoriesButtonClicked);
    on(updateAvailableButton, &StatusController::updateAvailableButtonClicked);
    on(deviceInfoButton, &StatusController::deviceInfoButtonClicked);
    on(deviceLocateButton, &StatusController::deviceLocateButtonClicked);
    on(deviceMuteButton, &StatusController::deviceMuteButtonClicked);
    on(deviceFaultButton, &StatusController::deviceFaultButtonClicked);
    on(deviceDisconnectButton, &StatusController::deviceDisconnectButtonClicked);
    on(scrubSuspendResumeButton, &StatusController::scrubSuspendResumeButtonClicked);
}

// Subscribes to preferences, device registration and driver changes, and makes the first display
// in between. The handlers capture a QPointer and test it on the main queue, after the hop,
// because the controller may be destroyed while the work is waiting there.
void StatusController::viewDidLoad()
{
    ViewController::viewDidLoad();
    updateAvailableButton->hide();
    updateAvailableButton->setEnabled(false);

    QPointer<StatusController> self(this);
    const auto main = platform::dispatch::Queue::main();
    const AppGroupDefaults appGroup = AppGroupDefaults::appGroup();
    // Without the shared defaults there is nothing to observe, and the two observers stay unset.
    if (appGroup.defaults()) {
        // Only changes are told: nothing at registration. The value is read again when the work
        // runs, so the latest write wins.
        prefUpdateAvailableObserver_ = appGroup.observeQuivenUpdateAvailable([self, main](const auto&) {
            main.async([self] {
                if (self)
                    self->showUpdateAvailable(AppGroupDefaults::appGroup().quivenUpdateAvailable());
            });
        });
        // A change of the logged-in user affects the cloud area alone, so the device display is
        // not rebuilt.
        prefCloudUserObserver_ = appGroup.observeQuivenLoggedInUser([self, main](const auto&) {
            main.async([self] {
                if (self)
                    self->refreshCloudStatus();
            });
        });
    }
    if (auto client = dataSource()) {
        // Events for other devices are ignored. An unset currentlyDisplayed_ differs from any id,
        // so nothing happens then either.
        registeredDevicePublisher_ = client->registeredDevicePublisher().sink(main, [self](const std::string& fguid) {
            if (!self || self->currentlyDisplayed_ != fguid)
                return;
            self->refreshFaultButton();
            self->refreshRegistrationButton();
        });
    }

    // Without this font on the system the button keeps the font it has.
    if (auto face = QuivenFont::installedFont(QStringLiteral("Clear Sans Light"), 13)) {
        storeAccessoriesButton->setFont(*face);

    }
    storeAccessoriesButton->setText(kit::PopUpButton::menuText(accessoriesText_));

    setupContentView();
    setupDeviceImageView();
    // Must come before refreshDataSource(), which decides from displayOrder_ what to show; with
    // the old list it could settle on a device that is no longer connected.
    rebuildDisplayOrder();
    refreshDataSource();

    if (auto client = dataSource()) {
        // The client holds the callback until this controller goes and removes it; the callback
        // holds the controller weakly, so a controller can go before its driver client.
        client->addCallback(className, [self](DriverChange change) {
            platform::dispatch::Queue::main().async([self, change] {
                if (self)
                    self->driverChanged(change);
            });
        });
        // Tells the destructor that there is a callback to remove.
        callbackAdded_ = true;
    }

    scope_.push_back(Preferences::quivenHideFaultsForDevices().publisher().sink(
        main, [self](const std::optional<Preferences::Strings>& hidden) {
            if (!self || !hidden || !self->currentlyDisplayed_)
                return;
            if (std::find(hidden->begin(), hidden->end(), *self->currentlyDisplayed_) != hidden->end())
                self->refreshFaultButton();
        }));
    layoutViews();
}

void StatusController::setupContentView()
{
    // Lowered beneath its siblings, so that the buttons and labels of the scene are not covered by
    // the filled area.
    contentView->show();
    contentView->lower();
    layoutViews();
}

// On the main queue already (the callback hops there): the three steps of every change, whatever
// it is.
void StatusController::driverChanged(DriverChange)
{
    rebuildDisplayOrder();
    refreshDataSource();
    refreshTrackingStatus();
}

// Only the presence of a date counts, not its value: a date shows and enables the button, no date
// hides and disables it.
void StatusController::showUpdateAvailable(std::optional<platform::defaults::Date> date)
{
    updateAvailableButton->setVisible(date.has_value());
    updateAvailableButton->setEnabled(date.has_value());
}

// A stored launch device replaces the selection the tab had before; without one the present
// selection is drawn again. The driver is then asked for new data, and the completion does no more
// than log a failure.
void StatusController::viewWillAppear()
{
    ViewController::viewWillAppear();
    if (auto launch = Preferences::quivenLaunchDevice().wrappedValue())
        setCurrentlyDisplayed(*launch);
    else
        refreshDataSource();
    showUpdateAvailable(Preferences::quivenUpdateAvailable().wrappedValue());
    if (auto client = dataSource()) {
        client->refresh(std::nullopt, false, false, [](std::optional<LocalizedError> error) {
            if (error)
                appLog().log("StatusController failed to refresh data source: " + error->localizedDescription() + "\n");
        });
    }
}

// The selection changes at once, the drawing follows from the main queue. The delay matters
// because refreshDataSource() can itself end up here through selectDefaultDevice() or
// selectFirstDevice(): a direct call would nest one refresh in another. Two quick calls queue two
// refreshes, and both draw the later selection.
void StatusController::setCurrentlyDisplayed(std::optional<std::string> fguid)
{
    currentlyDisplayed_ = std::move(fguid);
    QPointer<StatusController> self(this);
    platform::dispatch::Queue::main().async([self] {
        if (!self)
            return;
        self->refreshDataSource();
        self->subscribeScrubProgress();
    });
}

QString StatusController::headline() const
{
    // isHidden() asks whether the label itself was hidden. Unlike isVisible() it gives the right
    // answer while the whole tab is off screen, so the headline can be read then too.
    if (!displayName->isHidden())
        return displayName->text();
    return deviceSelectionButton->titleOfSelectedItem();
}

void StatusController::deviceSelectionChanged()
{
    if (auto* item = dynamic_cast<ActionMenuItem*>(deviceSelectionButton->selectedItem()))
        selectDevice(*item);
}

// A real device is remembered as the launch device; the "All Devices" item, which carries
// invalidGUID(), is not. After a choice of "All Devices", the next viewWillAppear() therefore
// returns to the device stored last. Choosing that item while the list is already up does nothing.
void StatusController::selectDevice(const ActionMenuItem& item)
{
    if (item.fguid() != invalidGUID()) {
        Preferences::quivenLaunchDevice().setWrappedValue(item.fguid());
        setCurrentlyDisplayed(item.fguid());
        return;
    }
    if (!devicesView)
        setCurrentlyDisplayed(invalidGUID());
}

// Built in a local list and moved into place after sorting, so displayOrder_ does not hold a
// half-built order. Without a driver client the list becomes empty, which is treated like no
// connected device.
void StatusController::rebuildDisplayOrder()
{
    std::vector<DisplayData> order;
    if (auto client = dataSource()) {
        for (const std::string& fguid : client->connectedDevices()) {
            const auto hwconf = client->getHWConfForDevice(fguid);
            const auto fwinfo = client->getFWInfoForDevice(fguid);
            order.push_back({fguid, deviceName(hwconf, fwinfo, fguid)});
        }
    }
    sortDisplayOrder(order);
    displayOrder_ = std::move(order);
    rebuildDeviceMenu();
}

// Shows the headline in one of three forms. With no device both widgets stay hidden, and
// selectDefaultDevice() later sets the title for that case; one device gets a plain label; two or
// more get the menu. Three devices make five entries: "All Devices", a separator and the three
// names. The items are new after this, so showDevice() has to find and select the displayed device
// again.
void StatusController::rebuildDeviceMenu()
{
    deviceSelectionButton->removeAllItems();
    deviceSelectionButton->hide();
    displayName->hide();
    if (displayOrder_.empty())
        return;
    if (displayOrder_.size() == 1) {
        displayName->setText(QString::fromStdString(displayOrder_.front().deviceName));
        displayName->show();
        return;
    }
    auto* all = new ActionMenuItem(QString());
    all->setFguid(invalidGUID());
    all->setObjectName(QStringLiteral("allDevicesId"));
    deviceSelectionButton->addItem(all, QString::fromStdString(L10n::text("ALL_DEVICES_VIEW_MENU_ITEM", "All Devices", "")));
    deviceSelectionButton->addSeparator();
    for (const DisplayData& d : displayOrder_) {
        auto* item = new ActionMenuItem(QString());
        item->setFguid(d.deviceGUID);
        deviceSelectionButton->addItem(item, QString::fromStdString(d.deviceName));
    }
    deviceSelectionButton->setTitleStyle(kit::font(QuivenFont::medium(16)), kit::accentPurpleTranslucent());
    deviceSelectionButton->show();
}

// Takes one step towards a display. The two branches that show something set viewToDisplay_ before
// calling showDevice(), which reads it. The two that select a device change currentlyDisplayed_,
// and the refresh queued by setCurrentlyDisplayed() comes back here with a selection to draw; the
// exception is an empty device list, which selectDefaultDevice() draws itself.
void StatusController::refreshDataSource()
{
    switch (selectionStep(displayOrder_, currentlyDisplayed_)) {
    case SelectionStep::selectDefaultDevice:
        selectDefaultDevice();
        return;
    case SelectionStep::showAllDevices:
        viewToDisplay_ = StatusViews::allDevicesStatusView();
        showDevice();
        return;
    case SelectionStep::showListedDevice: {
        auto client = dataSource();
        if (!client)
            return;
        const std::string fguid = *currentlyDisplayed_;
        const auto type = client->getDeviceTypeForDevice(fguid);
        // A model not known yet keeps the view until a later refresh finds it.
        if (!type)
            return;
        viewToDisplay_ = StatusViews::forDevice(*type, fguid);
        setDeviceImage(*type, true);
        showDevice();
        // Not awaited: a changed status comes back through the registered-device publisher.
        auto task = [](std::shared_ptr<DriverClient> c, std::string g) -> QCoro::Task<void> {
            co_await c->refreshRegistrationStatusIfNeeded(std::move(g));
        };
        // The client and the id are parameters taken by value, so they live in the coroutine's own
        // frame across the co_await. Captures would belong to the lambda object, which is gone as
        // soon as this block ends.
        task(client, fguid);
        return;
    }
    case SelectionStep::selectFirstDevice:
        selectFirstDevice();
        return;
    }
}

void StatusController::selectDefaultDevice()
{
    // With nothing connected, a dorvex view with an empty id stands for the no-device screen;
    // applyView() tells it apart by that empty id. No selection is made here, so
    // setCurrentlyDisplayed() does not run and the scrub subscription has to be renewed directly.
    if (displayOrder_.empty()) {
        displayName->setText(noDeviceTitle_);
        displayName->show();
        deviceSelectionButton->hide();
        viewToDisplay_ = StatusViews::dorvexStatusView({});
        setDeviceImage(DeviceType::dorvex, true);
        showDevice();
        subscribeScrubProgress();
        return;
    }
    setCurrentlyDisplayed(defaultSelection(displayOrder_));
}

void StatusController::selectFirstDevice() { setCurrentlyDisplayed(firstSelection(displayOrder_)); }

// Selects the displayed device in the menu, applies the view, then fills it. The order matters:
// applyView() puts the model's tables in place and fades buttons, and the steps after it fetch
// records and settle which buttons the device shows. Without viewToDisplay_ it stops after the
// menu and button step.
void StatusController::showDevice()
{
    QAction* match = nullptr;
    if (currentlyDisplayed_) {
        for (QAction* a : deviceSelectionButton->itemArray()) {
            auto* item = dynamic_cast<ActionMenuItem*>(a);
            if (item && item->fguid() == currentlyDisplayed_) {
                match = item;
                break;
            }
        }
    }
    // A device not in the selection menu (the only one, which has no menu) keeps its buttons:
    // the device's view below decides each of them, and hiding them first made them blink at
    // every refresh.
    const bool showsADevice = currentlyDisplayed_ && *currentlyDisplayed_ != invalidGUID();
    if (match) {
        deviceSelectionButton->selectItem(match);
    } else if (!showsADevice) {
        for (QPushButton* b : {deviceInfoButton, deviceDisconnectButton, deviceFaultButton, deviceLocateButton, deviceMuteButton})
            b->hide();
    }
    if (!viewToDisplay_)
        return;
    const StatusViews view = *viewToDisplay_;
    applyView(view);
    if (view.kind == StatusViews::Kind::allDevicesStatusView) {
        // The cloud area hides over the list; without this it kept what the last device showed.
        refreshCloudStatus();
        return;
    }
    updateProductName();
    updateFanButtons();
    updatePortButtons();
    updateSSDButtons();

    // Fetched anew for each display instead of being kept. Without a driver client only the id is
    // filled in, and the table update still runs with the other records empty.
    DeviceRecords records;
    records.fguid = currentlyDisplayed_;
    if (currentlyDisplayed_) {
        if (auto client = dataSource()) {
            records.frus = client->getFRUsForDevice(*currentlyDisplayed_);
            records.faults = client->getFaultsForDevice(*currentlyDisplayed_);
            records.ctlrPortInfo = client->getCtlrPortInfoForDevice(*currentlyDisplayed_);
            records.hostPortInfo = client->getHostPortInfoForDevice(*currentlyDisplayed_);
        }
    }
    if (view.kind == StatusViews::Kind::dorvexStatusView)
        updateDorvexTables(records);
    else
        updateTessukTables(records);
    refreshCloudStatus();
    // The mute button is missing here because it depends on the model: applyView() fades it out
    // for a dorvex view and in for a tessuk view. The fault button is left to
    // refreshFaultButton(), which weighs more than the selection.
    if (currentlyDisplayed_ && *currentlyDisplayed_ != invalidGUID()) {
        deviceInfoButton->show();
        deviceDisconnectButton->show();
        deviceLocateButton->show();
        refreshFaultButton();
    }
}

// The flag means out: true fades the view away and false brings it in, so passing
// view.fguid.empty() hides a button when there is no device.
void StatusController::fade(QWidget* view, bool out) { Animator::shared().fade(view, out); }

// The table is taken out but not deleted, so it can be placed again later. From here until it gets
// a parent again, the destructor is what deletes it. A table that is already out is left alone.
void StatusController::removeFromContent(QWidget* view)
{
    if (view->parent()) {
        view->hide();
        view->setParent(nullptr);
    }
}

void StatusController::addToContent(QWidget* view)
{
    if (view->parent() != contentView)
        view->setParent(contentView);
    // Needed even for a view that was visible before, because Qt hides a widget when its parent
    // changes.
    view->show();
}

// May be called when no panels exist, since deleting a null pointer does nothing. The views go
// before the controller lets go of the tracking model, whose currentDevice tells applyView() which
// device the panels belong to.
void StatusController::removePortablePanels()
{
    delete trackingStatusView.data();
    delete activityStatusView.data();
    delete sidelightStatusView.data();
    trackingStatusView = nullptr;
    activityStatusView = nullptr;
    sidelightStatusView = nullptr;
    trackingStatusViewModel.reset();
}

// Any view can follow any other, so each device branch clears away what the others may have put up
// before it adds its own parts. It also runs on plain refreshes with an unchanged view, so its
// steps must bear repetition: views already removed are skipped, and a list or no-device view
// already present is kept.
void StatusController::applyView(const StatusViews& view)
{
    switch (view.kind) {
    case StatusViews::Kind::dorvexStatusView: {
        removeAllDevicesView();
        deviceImageView->show();
        fade(deviceMuteButton, true);
        fade(deviceLocateButton, view.fguid.empty());
        fade(deviceInfoButton, view.fguid.empty());
        removeFromContent(storageTableView);
        removeFromContent(rudevuTableView);
        removePortablePanels();
        // An id means a real device and gets the three tables. The code after this block is the
        // no-device screen, where the tables, the scrub row, the picture and the content area make
        // way for one view.
        if (!view.fguid.empty()) {
            contentView->show();
            removeNoDeviceView();
            setupFanTableView();
            setupPortTableView();
            setupSSDTableView();
            return;
        }
        removeFromContent(fanTableView);
        removeFromContent(ssdTableView);
        removeFromContent(portTableView);
        scrubUIStack->hide();
        deviceImageView->hide();
        contentView->hide();
        showNoDeviceView();
        return;
    }
    case StatusViews::Kind::tessukStatusView: {
        removeAllDevicesView();
        removeNoDeviceView();
        contentView->show();
        deviceImageView->show();
        removeFromContent(fanTableView);
        removeFromContent(ssdTableView);
        removeFromContent(portTableView);
        if (currentlyDisplayed_) {
            if (auto client = dataSource()) {
                const auto hwconf = client->getHWConfForDevice(*currentlyDisplayed_);
                // An unknown mute state leaves the icon as it was. Otherwise the icon shows the
                // current state: the struck-out bell when muted, the plain bell when not.
                if (hwconf && hwconf->mute) {
                    muteSymbolName_ = *hwconf->mute ? QStringLiteral("bell.slash.circle") : QStringLiteral("bell.circle");
                    if (auto symbol = kit::Image::systemSymbol(muteSymbolName_))
                        deviceMuteButton->setIcon(symbol->icon(kit::controlTextColor()));
                }
            }
        }
        fade(deviceMuteButton, false);
        fade(deviceLocateButton, false);
        fade(deviceInfoButton, false);
        // The panels of another device go; those of this device stay.
        if (trackingStatusViewModel && trackingStatusViewModel->currentDevice != view.fguid)
            removePortablePanels();
        setupStorageTableView();
        setupRudevuTableView();
        addTrackingStatusView();
        addActivityStatusView();
        addSidelightStatusView();
        return;
    }
    case StatusViews::Kind::allDevicesStatusView:
        // The device's tables and panels are not removed: the list is raised above them and spans
        // the picture's column as well. The next device view deletes the list and sorts out the
        // tables.
        removeNoDeviceView();
        contentView->show();
        deviceImageView->show();
        fade(deviceDisconnectButton, displayOrder_.empty());
        fade(deviceMuteButton, true);
        fade(deviceLocateButton, true);
        fade(deviceInfoButton, true);
        showAllDevicesView();
        return;
    }
}

// An existing list is kept, so a refresh does not build it anew. A click in the list looks up the
// menu item with the same id and goes through selectDevice(), which stores the launch device just
// as a choice in the menu does; an id that has no menu item is ignored.
void StatusController::showAllDevicesView()
{
    if (devicesView)
        return;
    auto client = dataSource();
    if (!client)
        return;
    QPointer<StatusController> self(this);
    auto* view = new DevicesView(client, [self](const std::string& fguid) {
        if (!self)
            return;
        for (QAction* a : self->deviceSelectionButton->itemArray()) {
            auto* item = dynamic_cast<ActionMenuItem*>(a);
            if (item && item->fguid() == fguid) {
                // The list is deleted when the chosen device is shown. As setCurrentlyDisplayed()
                // defers that to the main queue, the list is not destroyed in the middle of its
                // own callback.
                self->selectDevice(*item);
                return;
            }
        }
    }, this);
    // Stored before layoutViews(), which reaches the list through this pointer; otherwise it would
    // first appear without its proper frame.
    devicesView = view;
    layoutViews();
    view->show();
    view->raise();
}

void StatusController::removeAllDevicesView()
{
    if (devicesView)
        delete devicesView.data();
    devicesView = nullptr;
}

void StatusController::showNoDeviceView()
{
    // One no-device view is enough: repeated refreshes with nothing connected find it here and
    // leave it in place.
    if (noDeviceHostingView)
        return;
    auto* view = new NoDeviceConnectedView(NoDeviceConnectedView::Content::allDevices, this);
    noDeviceHostingView = view;
    layoutViews();
    view->show();
}

void StatusController::removeNoDeviceView()
{
    if (noDeviceHostingView)
        delete noDeviceHostingView.data();
    noDeviceHostingView = nullptr;
}

// Gathers the present facts and leaves the decision to faultButtonShown(). They are read again on
// each call, so callers need only say that something changed. Without a selection or a driver
// client the button keeps its state.
void StatusController::refreshFaultButton()
{
    if (!currentlyDisplayed_)
        return;
    auto client = dataSource();
    if (!client)
        return;
    FaultButtonFacts facts;
    facts.fguid = *currentlyDisplayed_;
    facts.faults = client->getFaultsForDevice(facts.fguid);
    facts.installedDriverVersion = kextBundleVersions().longVersion;
    facts.loadedDriverVersion = kextVersion();
    facts.recoveryFirmware = client->getDeviceDFUState(facts.fguid);
    facts.hiddenFaultDevices = Preferences::quivenHideFaultsForDevices().wrappedValue();
    deviceFaultButton->setVisible(faultButtonShown(facts));
}

// Starts the account refresh without waiting for it, and applies the outcome when it ends. The
// controller may be gone by then, so the QPointer is tested after the co_await, not before. No
// account manager counts as not signed in.
void StatusController::refreshCloudStatus()
{
    auto client = dataSource();
    if (!client)
        return;
    QPointer<StatusController> self(this);
    auto task = [](QPointer<StatusController> self, std::shared_ptr<UserAccountManager> manager) -> QCoro::Task<void> {
        bool signedIn = false;
        if (manager)
            signedIn = (co_await manager->refreshAccountIfNeeded()).has_value();
        if (self)
            self->applyCloudElements(signedIn);
    };
    task(self, client->userAccountManager());
}

// With the values current when the account refresh ends.
void StatusController::applyCloudElements(bool signedIn)
{
    // Stays unset for the all-devices list and for no selection, so that cloudElements() can tell
    // "no device to ask about" from a device that answers false.
    std::optional<bool> passkey;
    if (currentlyDisplayed_ && *currentlyDisplayed_ != invalidGUID())
        if (auto client = dataSource())
            passkey = client->isDevicePasskeyProtected(*currentlyDisplayed_);
    const bool all = viewToDisplay_ && viewToDisplay_->kind == StatusViews::Kind::allDevicesStatusView;
    // The fields say what to hide, so true removes an element. They are handed to setHidden() as
    // they are.
    const CloudElements hidden = cloudElements(signedIn, passkey, all, displayOrder_.empty());
    quivenCloudLabel->setHidden(hidden.cloudLabelHidden);
    notSignedInButton->setHidden(hidden.notSignedInHidden);
    registerDeviceBtn->setHidden(hidden.registerHidden);
    if (signedIn)
        refreshRegistrationButton();
}

void StatusController::resizeEvent(QResizeEvent* event)
{
    ViewController::resizeEvent(event);
    layoutViews();
}

// The scene's frames. The content area follows its four constraints: 90 pt from the top, 20 pt
// after the picture, 20 pt before the right edge and 16 pt above the scrub area; the all-devices
// list lies over it (1 pt higher), the no-device view is pinned to the bottom at full width.
void StatusController::layoutViews()
{
    const int w = width();
    const int h = height();
    displayName->setGeometry(20, 18, std::max(0, w / 2 - 20), 30);
    deviceSelectionButton->setGeometry(20, 18, std::min(320, std::max(160, deviceSelectionButton->sizeHint().width())), 30);
    productName->setGeometry(20, 52, std::max(0, w / 2 - 20), 22);
    // Places the buttons from the right edge inwards, the disconnect button outermost. Hidden
    // buttons keep their space, so the others do not move when one appears. In a window 1000 wide
    // with buttons of the minimum 84, the first starts at 896 and the second at 806, with 6
    // between them.
    int x = w - 20;
    for (QPushButton* b : {deviceDisconnectButton, deviceFaultButton, deviceMuteButton, deviceLocateButton, deviceInfoButton}) {
        const int bw = std::max(84, b->sizeHint().width());
        x -= bw;
        b->setGeometry(x, 20, bw, 26);
        x -= 6;
    }
    const int accessoriesWidth = storeAccessoriesButton->sizeHint().width();
    storeAccessoriesButton->setGeometry(w - 20 - accessoriesWidth, 52, accessoriesWidth, 24);
    const int updateWidth = updateAvailableButton->sizeHint().width();
    // Ends 10 pt before the accessories button, whose width is measured first.
    updateAvailableButton->setGeometry(w - 30 - accessoriesWidth - updateWidth, 52, updateWidth, 24);

    const int imageWidth = 140;
    const int scrubHeight = 28;
    // Measured from the bottom, as the content area ends above it: for a height of 600 the scrub
    // row starts at 552 and the content area runs from 90 to 536, which is 446 high.
    const int scrubTop = h - 20 - scrubHeight;
    // The picture: 140 by 224 points, 115 pt from the top and 20 pt from the leading edge.
    deviceImageView->setGeometry(20, 115, 140, 224);
    // QRect::bottom() is the top plus the height minus one, here 338, so the cloud label starts at
    // 350 and the buttons under it at 372.
    const int cloudTop = deviceImageView->geometry().bottom() + 12;
    quivenCloudLabel->setGeometry(20, cloudTop, imageWidth, 20);
    notSignedInButton->setGeometry(20, cloudTop + 22, std::max(100, notSignedInButton->sizeHint().width()), 24);
    // Within the picture's column: a long registration name wraps instead of running on.
    const int registerWidth = registerDeviceBtn->textField() ? imageWidth + 16 : std::min(imageWidth + 20, std::max(100, registerDeviceBtn->sizeHint().width()));
    // Has the same top left corner as the sign-in button above; applyCloudElements() sets the
    // visibility of both.
    registerDeviceBtn->setGeometry(20, cloudTop + 22, registerWidth, std::max(24, registerDeviceBtn->textField() ? 42 : 24));
    const int contentLeft = 20 + imageWidth + 20;
    scrubUIStack->setGeometry(contentLeft, scrubTop, std::max(0, w - 20 - contentLeft), scrubHeight);
    // The size is held at zero or more, as a very small window would otherwise give a negative
    // width or height.
    const QRect content(contentLeft, 90, std::max(0, w - 20 - contentLeft), std::max(0, scrubTop - 16 - 90));
    contentView->setGeometry(content);
    layoutContent();
    // Starts at the window's left margin, not at the content area's, and so covers the picture
    // too. The extra point of height makes up for the higher top, and both end at the same line.
    if (devicesView)
        devicesView->setGeometry(20, content.top() - 1, std::max(0, w - 40), content.height() + 1);
    if (noDeviceHostingView) {
        // Takes the height the view asks for, but no more than the window has, so its top does not
        // go above the tab.
        const int nh = std::min(h, noDeviceHostingView->sizeHint().height());
        noDeviceHostingView->setGeometry(0, h - nh, w, nh);
    }
}

}  // namespace quiven
