// The Status tab's controller: one attached device at a time, or the list of all of them, or the
// placeholder while none is attached. It keeps the device selector and its selection in step
// with the driver client, chooses the panels of the shown device's model, hands them the device's
// cached records on every change, and shows the fault button and the cloud-account elements.
//
// Main thread. It refreshes only on events: its view loading and appearing, every driver-client
// change, every assignment of its selection, registration changes, hidden-fault changes and
// sign-in changes; each refresh reads the driver client's cached records and sends nothing to a
// device. The enclosure picture, the registration button, the scrub progress, the component
// tables and the portable model's panels are filled through the entry points marked below.
#pragma once

#include "deviceapi/DriverChange.h"
#include "faults/FaultInfo.h"
#include "foundation/DeviceType.h"
#include "logpages/JobInfoScrubType.h"
#include "logpages/JobState.h"
#include "logpages/ScrubInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogPortInfo.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/defaults/Defaults.h"
#include "ui/kit/ViewController.h"
#include "ui/status/StatusRules.h"
#include "ui/status/views/ComponentTableCell.h"
#include "ui/status/views/DeviceImageView.h"

#include <QtCore/QPointer>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quiven {

class ActionMenuItem;
class DevicesView;
class DriverClient;
class FanTableView;
class PortTableView;
class SSDTableView;
class StorageTableView;
class RudevuTableView;
class TrackingStatusView;
class TrackingStatusViewModel;
class ActivityStatusView;
class SidelightStatusView;
class NoDeviceConnectedView;
class QuivenButton;
namespace kit {
class PopUpButton;
}

class StatusController : public ViewController, public ComponentStatusTableViewDelegate, public DeviceImageViewDelegate {
public:
    using StatusViews = quiven::StatusViews;
    using DisplayData = quiven::DisplayData;
    // The name of its driver-client callback: one controller per driver client at a time.
    static constexpr const char* className = "StatusController";

    explicit StatusController(QWidget* parent = nullptr);
    ~StatusController() override;

    // Registers the status scene (storyboard statusController, scene statusController).
    static void registerScene();

    // Held weakly; set before the view loads.
    std::shared_ptr<DriverClient> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<DriverClient> dataSource) { dataSource_ = std::move(dataSource); }

    // The selected device's GUID; invalidGUID() stands for "All Devices", none for no selection
    // yet. Every assignment, also of the same value, refreshes the tab once on a later turn of
    // the main queue.
    const std::optional<std::string>& currentlyDisplayed() const { return currentlyDisplayed_; }
    void setCurrentlyDisplayed(std::optional<std::string> fguid);

    const std::optional<StatusViews>& viewToDisplay() const { return viewToDisplay_; }
    const std::vector<DisplayData>& displayOrder() const { return displayOrder_; }
    const QString& accessoriesText() const { return accessoriesText_; }
    const QString& noDeviceTitle() const { return noDeviceTitle_; }
    // The name the tab shows for its selection: the single device's name (or the no-device
    // title), else the selector's chosen title.
    QString headline() const;

    // The scene's views.
    QLabel* displayName = nullptr;
    kit::PopUpButton* deviceSelectionButton = nullptr;
    QPushButton* deviceInfoButton = nullptr;
    QPushButton* deviceDisconnectButton = nullptr;
    QPushButton* deviceLocateButton = nullptr;
    QPushButton* deviceMuteButton = nullptr;
    QPushButton* deviceFaultButton = nullptr;
    QLabel* productName = nullptr;
    QPushButton* updateAvailableButton = nullptr;
    QPushButton* storeAccessoriesButton = nullptr;
    QPushButton* notSignedInButton = nullptr;
    QLabel* quivenCloudLabel = nullptr;
    QuivenButton* registerDeviceBtn = nullptr;
    QLabel* scrubProgressDescription = nullptr;
    QProgressBar* scrubProgressBar = nullptr;
    QLabel* scrubProgressBytesText = nullptr;
    QPushButton* scrubSuspendResumeButton = nullptr;
    QWidget* scrubUIStack = nullptr;

    // Made at construction and kept for the controller's life; the tables are in contentView
    // only while their model is shown.
    QWidget* contentView = nullptr;
    DeviceImageView* deviceImageView = nullptr;
    FanTableView* fanTableView = nullptr;
    PortTableView* portTableView = nullptr;
    SSDTableView* ssdTableView = nullptr;
    StorageTableView* storageTableView = nullptr;
    RudevuTableView* rudevuTableView = nullptr;
    // Only while shown.
    QPointer<DevicesView> devicesView;
    QPointer<NoDeviceConnectedView> noDeviceHostingView;
    std::shared_ptr<TrackingStatusViewModel> trackingStatusViewModel;
    QPointer<TrackingStatusView> trackingStatusView;
    QPointer<ActivityStatusView> activityStatusView;
    QPointer<SidelightStatusView> sidelightStatusView;
    // The symbol the mute button shows, once a portable device's mute state was known.
    const QString& muteSymbolName() const { return muteSymbolName_; }

    // The selector's action: the chosen item when it is an ActionMenuItem.
    void deviceSelectionChanged();
    // Also the all-devices list's double click.
    void selectDevice(const ActionMenuItem& item);
    // The driver-client callback; on the driver client's queue.
    void driverChanged(DriverChange change);
    void showUpdateAvailable(std::optional<platform::defaults::Date> date);

    virtual void rebuildDisplayOrder();
    virtual void rebuildDeviceMenu();
    virtual void refreshDataSource();
    virtual void selectDefaultDevice();
    virtual void selectFirstDevice();
    virtual void showDevice();
    virtual void applyView(const StatusViews& view);
    virtual void refreshFaultButton();
    virtual void showAllDevicesView();
    virtual void removeAllDevicesView();
    virtual void showNoDeviceView();
    virtual void removeNoDeviceView();
    virtual void refreshCloudStatus();
    virtual void deselectAllTables();

    // The click road: a table's item goes to the picture, which selects its button and answers
    // through deviceImageViewButtonPressed(), which selects the matching cell.
    void componentItemClicked(ComponentKind kind, int index) override;
    void componentFaultClicked(const std::vector<FaultInfo>& faults, const std::string& fguid) override;
    void deviceImageViewButtonPressed(DeviceImageView& view, DeviceViewButton& button) override;
    // Places the picture; once, when the view is set up.
    virtual void setupDeviceImageView();

    // Entry points of the enclosure picture, the registration button, the scrub progress, the
    // component tables and the portable model's panels (StatusControllerPanels.cpp).
    virtual void setDeviceImage(DeviceType type, bool animated);
    virtual void updateProductName();
    virtual void updateFanButtons();
    virtual void updatePortButtons();
    virtual void updateSSDButtons();
    virtual void refreshRegistrationButton();
    virtual void subscribeScrubProgress();
    virtual void hideScrubProgress();
    void updateScrubProgress(const ScrubInfo& info);
    virtual void showScrubState(JobState state, JobInfoScrubType type);
    // Suspends the scrub shown while its button shows "pause.circle", resumes it otherwise.
    void scrubSuspendResumeButtonClicked();
    // The tags the scrub row keeps its state in: the button's 1 (suspends) or 0 (resumes), the
    // bytes text's the job id shown (0 while none).
    static qint64 tag(const QWidget* view);
    static void setTag(QWidget* view, qint64 tag);

    // The device actions (StatusControllerActions.cpp); the buttons' clicks.
    void storeAccessoriesButtonClicked();
    void updateAvailableButtonClicked();
    void deviceInfoButtonClicked();
    void deviceLocateButtonClicked();
    void deviceMuteButtonClicked();
    void deviceFaultButtonClicked();
    void deviceDisconnectButtonClicked();
    // Begins the fault or recovery window as a sheet on this view's window, after clearing the
    // tables' selection; nothing without a window. Owns the sheet from then on.
    virtual void presentSheet(QDialog* sheet);
    virtual void refreshTrackingStatus();
    virtual void setupFanTableView();
    virtual void setupPortTableView();
    virtual void setupSSDTableView();
    virtual void setupStorageTableView();
    virtual void setupRudevuTableView();
    virtual void addTrackingStatusView();
    virtual void addActivityStatusView();
    virtual void addSidelightStatusView();
    struct DeviceRecords;
    virtual void updateDorvexTables(const DeviceRecords& records);
    virtual void updateTessukTables(const DeviceRecords& records);

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void resizeEvent(QResizeEvent* event) override;

    virtual void setupContentView();
    void layoutViews();

private:
    void buildScene();
    void fade(QWidget* view, bool out);
    void removeFromContent(QWidget* view);
    void addToContent(QWidget* view);
    void removePortablePanels();
    void layoutContent();
    void applyCloudElements(bool signedIn);

    std::optional<StatusViews> viewToDisplay_;
    QString accessoriesText_;
    QString noDeviceTitle_;
    std::weak_ptr<DriverClient> dataSource_;
    std::optional<std::string> currentlyDisplayed_;
    std::vector<DisplayData> displayOrder_;
    platform::combine::AnyCancellable prefUpdateAvailableObserver_;
    platform::combine::AnyCancellable prefCloudUserObserver_;
    std::vector<platform::combine::AnyCancellable> scope_;
    platform::combine::AnyCancellable registeredDevicePublisher_;
    platform::combine::AnyCancellable scrubProgressSubscription;
    QString muteSymbolName_;
    bool callbackAdded_ = false;
    // Host-side port keys already reported for differing from their entry's name.
    std::set<std::string> reportedPortKeys_;
};

// The shown device's cached records, as showDevice() hands them to the tables.
struct StatusController::DeviceRecords {
    std::optional<std::string> fguid;
    std::optional<LogFRU> frus;
    std::optional<FaultDictionary> faults;
    std::optional<LogPortInfo> ctlrPortInfo;
    std::optional<LogPortInfo> hostPortInfo;
};

}  // namespace quiven
