// The Usage tab: one attached device, or all of them together ("All Containers"), as a device
// header (the device pop-up or the device's name, with its Info, Fault and Disconnect buttons),
// the usage bar with its free-space label, the container count with the add button, and the
// table of containers. With nothing to list it shows instead the instructions for a device
// without containers, the placeholder for no device, or the system-extension error.
//
// Main thread. Every change the driver client reports rebuilds the device records and runs one
// refresh(), which decides the whole view's state anew from displayOrder, currentlyDisplayed,
// kextError and the driver client's cached records; the records are the view's only state of
// the devices. The driver client is held weakly (set by inject()).
#pragma once

#include "shell/Injectable.h"
#include "deviceapi/DriverChange.h"
#include "platform/combine/AnyCancellable.h"
#include "logpages/NSInfo.h"
#include "ui/kit/StoryboardName.h"
#include "ui/kit/ViewController.h"
#include "ui/kit/containercell/ContainerTypeCellOwner.h"
#include "ui/usage/core/UsageBar.h"
#include "ui/usage/core/UsageDisplayData.h"
#include "ui/usage/core/UsageIdentifiers.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QMenu>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace quiven {

class ActionMenuItem;
class BarPieceController;
class Container;
class DriverClient;
struct HandoffConfig;
class NoDeviceConnectedView;
class QuivenTableView;
class TableColumn;
namespace kit {
class PopUpButton;
}

class UsageController : public ViewController, public Injectable, public ContainerTypeCellOwner {
public:
    using DeviceDisplayData = usage::DeviceDisplayData;
    using ContainerDisplayData = usage::ContainerDisplayData;
    using ColumnIdentifier = usage::ColumnIdentifier;
    using CellIdentifier = usage::CellIdentifier;
    // The name of its driver-client callbacks: one usage view per driver client at a time.
    static constexpr const char* className = "UsageController";

    explicit UsageController(QWidget* parent = nullptr);
    ~UsageController() override;

    // Registers the usage scene (storyboard usageController, scene usageController).
    static void registerScene();

    // Stores the registry and takes the driver client from it as the data source.
    void inject(const std::shared_ptr<Container>& container) override;
    std::shared_ptr<DriverClient> dataSource() const override { return dataSource_.lock(); }
    // For an owner without a registry: the driver client alone, set before the view loads.
    void setDataSource(std::weak_ptr<DriverClient> dataSource) { dataSource_ = std::move(dataSource); }
    const std::shared_ptr<Container>& container() const { return container_; }

    // Localised when the controller is made.
    const QString containerInstructions;
    const QString containerLink;
    const QString noDevice;
    const QString kextLoadInstructions;
    const QString kextProblemInstructions;
    // The bar's texts: the parity piece's name, the free pieces' suffix and the read-only suffix.
    const usage::BarTexts barTexts;
    const std::string readOnlySuffix;

    // The last flag of the driver client's error callback; none until its first report.
    std::optional<bool> kextError;
    // The displayed device's GUID; invalidGUID() for All Containers; none while nothing is shown.
    std::optional<std::string> currentlyDisplayed;
    // The last refresh's rows, for the next build to compare with. That build writes its rows over
    // them where it reads the same containers, and leaves this empty.
    std::optional<std::vector<ContainerDisplayData>> previousContainerOrder;
    // The table's rows, in order.
    std::optional<std::vector<ContainerDisplayData>> containerOrder;
    // The attached devices in display order.
    std::vector<DeviceDisplayData> displayOrder;
    // The device-name column while the table shows it (the table owns it).
    TableColumn* deviceColumn = nullptr;

    // The scene's views.
    QPushButton* diagnoseButton = nullptr;
    QWidget* instructionLabelView = nullptr;
    QLabel* instructionsImage = nullptr;
    QPointer<QTextBrowser> instructionsLabel;
    QPointer<NoDeviceConnectedView> noDeviceHostingView;
    QPushButton* provisionButton = nullptr;
    QLabel* freeSpaceLabel = nullptr;
    QLabel* containerCountLabel = nullptr;
    QWidget* barChart = nullptr;
    QWidget* containerScrollView = nullptr;
    QuivenTableView* containerTableView = nullptr;
    kit::PopUpButton* deviceSelectionButton = nullptr;
    QLabel* displayName = nullptr;
    QPushButton* deviceInfoButton = nullptr;
    QPushButton* deviceFaultButton = nullptr;
    QPushButton* deviceDisconnectButton = nullptr;

    platform::combine::AnyCancellable registeredDevicePublisher;
    // True while a sheet opened from this view is shown.
    bool isDisplayingModalWindow() const { return isDisplayingModalWindow_; }
    void setDisplayingModalWindow(bool displaying);

    // The name the header shows: the device's name (or the no-device text), else the pop-up's
    // chosen title.
    QString headline() const;
    // The name of the image the instructions show; empty while none.
    const QString& instructionsImageName() const { return instructionsImageName_; }
    // The times the table was reloaded.
    int tableReloads() const { return tableReloads_; }

    // Brings the whole view in line with displayOrder, currentlyDisplayed and kextError.
    virtual void refresh();
    // Whether the devices in view can take one more container.
    bool canCreateContainer() const;
    // Selects the container's row and scrolls it into view; an unlisted GUID changes nothing.
    void selectContainer(const std::string& nguid);
    // Applies isDisplayingModalWindow to the bar's pieces.
    void updateBarPiecePopovers();

    // ---- the usage bar
    static constexpr double minBarPieceWidth = usage::minBarPieceWidth;
    // The pieces in bar order: chained pieces left to right, the parity piece last.
    std::vector<BarPieceController*> barChartPieces() const;
    // Removes every piece and builds the bar anew.
    void rebuildBar();
    // Whether the pieces differ from those a build would make now (their GUIDs, name lines and
    // read-only flags; sizes, colours and device lines aside).
    bool barNeedsRebuild() const;
    // Creates one piece and places it; a negative index is the piece at the right end.
    void addBarPiece(const std::string& name, bool readOnly, const std::string& nguid, int index, float opacity,
                     int64_t size, int64_t total, const std::vector<QColor>& colors,
                     const std::optional<std::string>& sizeSuffix, const std::optional<std::string>& deviceName);
    // Capacity, then parity, of the devices in view.
    std::pair<int64_t, int64_t> barTotals() const;
    // Closes the pop-over of every piece of the usage bar; the pieces stay.
    void closeBarPopovers();
    // Sets or hides the free-space label.
    void updateFreeSpace();
    // The container table's click: opens or closes the clicked row's pop-over.
    void containerTableClicked();
    // ---- the actions on one container, each with the chosen menu item as sender (its device
    // and container GUIDs, and for attach its force flag). Main thread.
    void getInfoMenuItemClicked(ActionMenuItem* sender);
    void changeNameMenuItemClicked(ActionMenuItem* sender);
    void changePasswordMenuItemClicked(ActionMenuItem* sender);
    void attachMenuItemClicked(ActionMenuItem* sender);
    void detachMenuItemClicked(ActionMenuItem* sender);
    void writeProtectMenuItemClicked(ActionMenuItem* sender);
    void weakBindingMenuItemClicked(ActionMenuItem* sender);
    void ejectMenuItemClicked(ActionMenuItem* sender);
    void mountMenuItemClicked(ActionMenuItem* sender);
    void deleteMenuItemClicked(ActionMenuItem* sender);
    // Attaches with the password obtained and handles a refusal (retry, force, failure).
    void attach(const std::string& fguid, const std::string& nguid, const std::string& name,
                const std::optional<std::string>& password, bool inherited, bool force);
    // The same, with what follows on the main thread: `attached` after a success; `refused`, when
    // given, in place of the offer to force after a refusal of an attach without force (not for a
    // wrong password).
    void attach(const std::string& fguid, const std::string& nguid, const std::string& name,
                const std::optional<std::string>& password, bool inherited, bool force, std::function<void()> attached,
                std::function<void()> refused);
    // Mounts the container's volumes.
    void mount(const std::string& fguid, const std::string& nguid);

    // ---- the share and hand-over menu of a container's row
    // The share button: a fast refresh of the device, then the menu. Returns at once.
    virtual void showShareMenu(const std::string& fguid, const std::string& nguid);
    // Reads the menu's state, builds the menu and pops it up.
    void presentShareMenu(const std::string& fguid, const std::string& nguid);
    void handoffToHostMenuItemClicked(ActionMenuItem* sender);
    void requestHandoff(ActionMenuItem* sender);
    void shareToAll(ActionMenuItem* sender);
    void shareToOne(ActionMenuItem* sender);
    void unshare(ActionMenuItem* sender);
    void requestShare(ActionMenuItem* sender);
    // The share menu of the last showing (kept until the next); none before.
    QMenu* shareMenu() const { return shareMenu_.data(); }
    // Shows the attributed text as the instructions.
    void showInstructions(const QTextDocumentFragment& text);

    virtual void buildDeviceDisplayData();
    void updateDeviceSelector();
    void selectTableRow(int row);

    // The driver client's callbacks; they only queue work on the main queue.
    void driverChanged(DriverChange change);
    void driverErrorChanged(bool error);

    // The header's actions.
    void deviceSelectionChanged();
    void deviceInfoButtonClicked();
    void deviceFaultButtonClicked();
    void deviceDisconnectButtonClicked();
    // Opens the New Container sheet (after the set-up check); also the New Container menu item.
    void addButtonClicked();

    void viewWillDisappear() override;

    // The window the view is shown in, which takes the view's sheets; none while it is not shown.
    QWidget* viewWindow() const override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The list that the last refresh let go, kept for its room until the next rows are built
    // (written over when they cannot be written over the last rows).
    std::vector<ContainerDisplayData> spareContainerStorage_;
    // The order the last build wrote its records in, for the next build's.
    usage::ContainerReadOrder containerReadOrder_;

    void buildScene();
    void layoutViews();
    void fitHostColumn();
    void updateDeviceColumn();
    void showNoDeviceView();
    void removeNoDeviceView();
    void showNothingDisplayed(bool instructions);
    void clearInstructionsImage();
    void showKextError();
    void showNoDevice();
    void showDFUState();
    void showContainers();
    void applyHeaderFonts();
    void showCreationFailure(const std::string& description);
    void layoutBarPieces();
    // The sender's two GUIDs; none (with the method's "no guid" line) when one is missing.
    static std::optional<std::pair<std::string, std::string>> guidsOf(const ActionMenuItem* sender, const char* method);
    // Asks the UI delegate for the container's password; `go` runs on the main queue with an OK
    // answer while the view exists.
    void requestPassword(const char* method, const char* purpose, const std::string& fguid, const std::string& nguid,
                         const std::optional<NSInfo>& info,
                         std::function<void(UsageController&, std::optional<std::string>, bool)> go);
    template <class Sheet>
    void presentContainerSheet(ActionMenuItem* sender, const char* method, StoryboardName storyboard,
                               SceneIdentifier scene);
    // Starts one hand-over; the completion writes the line of the kind given.
    void startHandoff(const HandoffConfig& config, const char* kind);

    class Table;
    std::unique_ptr<Table> table_;
    std::vector<std::unique_ptr<BarPieceController>> barChartPieces_;
    // Each piece's width at its build and its priority, in the order of barChartPieces_.
    std::vector<usage::BarPieceFrame> barFrames_;
    std::optional<QFont> selectorFont_;
    // The devices and names the pop-up's items were made from.
    std::vector<std::pair<std::string, std::string>> selectorEntries_;
    std::shared_ptr<Container> container_;
    std::weak_ptr<DriverClient> dataSource_;
    // Expires with the view: what the driver client's queue may look at without the view.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    QPointer<QMenu> shareMenu_;
    std::vector<platform::combine::AnyCancellable> scope_;
    bool isDisplayingModalWindow_ = false;
    // A click that deselected the table: the table selects a selected row again at the release.
    bool deselectAfterRelease_ = false;
    bool callbacksAdded_ = false;
    QString instructionsImageName_;
    int tableReloads_ = 0;
    // The bar's check reads the rows, the devices and the choice: while none of them changed
    // since it last ran (and the bar was not built again elsewhere) it gives the same answer. The
    // rows are written by the refresh alone, whose build says whether they changed.
    bool rowsKept_ = false;
    bool barCurrent_ = false;
    // While a rebuild adds its pieces: each added piece waits, and the rebuild places them all
    // once at its end, so a build costs one layout rather than one per piece.
    bool barBuilding_ = false;
    std::optional<std::string> barCheckedFor_;
    std::vector<DeviceDisplayData> barCheckedDevices_;
};

}  // namespace quiven
