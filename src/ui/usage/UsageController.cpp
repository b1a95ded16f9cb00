/*
 * Builds the usage view's widgets and keeps them in step with the driver client. Data flows in two
 * steps: buildDeviceDisplayData() reads the devices into displayOrder and fills the selector, then
 * refresh() settles the selection, picks one of four states, lets that state's show method set its
 * widgets, and updates the device column, free space and bar. Driver changes need both steps in
 * that order, because refresh() only reads displayOrder; a new selection or error flag needs
 * refresh() alone. Callbacks hop to the main queue and hold the view weakly. Creating a container
 * is the one path that suspends, in a coroutine that tests the view again afterwards.
 */
#include "ui/usage/UsageController.h"
#include "ui/usage/UsageControllerTable.h"

#include "shell/AppDelegateBase.h"
#include "shell/Container.h"
#include "deviceapi/DriverError.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/NavigationTab.h"
#include "alert/UserAlert.h"
#include "foundation/driverchecks/DriverChecks.h"
#include "foundation/gui/QuivenFont.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "foundation/host/KextBundleVersions.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/dialogs/views/InfoController.h"
#include "ui/dialogs/views/NewContainerViewController.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/PopUpButton.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/table/PinSubviewToEdges.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderView.h"
#include "ui/status/views/NoDeviceConnectedView.h"
#include "ui/usage/ActionTableCell.h"
#include "ui/usage/BarPiece.h"

#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QCursor>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

#include <QCoroTask>

#include <algorithm>
#include <functional>

namespace quiven {

namespace {

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* button(const QString& title, QWidget* parent)
{
    auto* b = new QPushButton(kit::PopUpButton::menuText(title), parent);
    // A click leaves the keyboard focus where it was, so the table keeps its keys after a header
    // button is used.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void log(const std::string& line) { appLog().log("UsageController: " + line); }

// The usage bar's frame: a rounded well that the bar's pieces fill.
class BarChartView : public QWidget {
public:
    using QWidget::QWidget;
    // Zero until layoutViews() sets it; paintEvent() reads it at each painting.
    double cornerRadius = 0;
    // Runs after each resize so that the owner can place the pieces anew; it may be empty.
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (resized)
            resized();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kit::darkGrayColor(), 1));
        painter.setBrush(palette().color(QPalette::Base));
        // Half a pixel inside the edge, so that the one-pixel pen falls within the widget: a well
        // 36 high is outlined from 0.5 to 35.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
};

QString plain(const std::string& text) { return QString::fromStdString(text); }

// A text over its whole length in `face` where that font is installed.
void setFontWhereInstalled(QTextCursor& cursor, const QString& face, double size)
{
    if (auto font = QuivenFont::installedFont(face, size)) {
        QTextCharFormat format;
        format.setFont(*font);
        // Merging sets the font and leaves the other properties of the selected text alone. The
        // cursor must already hold a selection, and a link's anchor and colour set earlier
        // survive.
        cursor.mergeCharFormat(format);
    }
}

// One row of kColumns. The key and title are the localized heading and its default; the width is
// the starting width and, except for the host column, the maximum too.
struct StoryboardColumn {
    usage::ColumnIdentifier id;
    const char* key;
    const char* title;
    double width;
};

// The nine columns of the scene's table, in their order. Together with the device column of All
// Containers they fit the main window's fixed width, so that the share and action columns are
// never scrolled out of sight; the host column takes what is left.
constexpr StoryboardColumn kColumns[] = {
    {usage::ColumnIdentifier::colorCol, "USAGE_COLUMN_COLOR", "", 28},
    {usage::ColumnIdentifier::containerCol, "USAGE_COLUMN_CONTAINER", "Container", 200},
    {usage::ColumnIdentifier::sizeCol, "USAGE_COLUMN_SIZE", "Size", 100},
    {usage::ColumnIdentifier::protectionCol, "USAGE_COLUMN_PROTECTION", "Protection", 100},
    {usage::ColumnIdentifier::typeCol, "USAGE_COLUMN_TYPE", "Type", 72},
    {usage::ColumnIdentifier::idCol, "USAGE_COLUMN_DISK_ID", "Disk", 64},
    {usage::ColumnIdentifier::hostCol, "USAGE_COLUMN_HOSTS", "Computers", 120},
    {usage::ColumnIdentifier::shareCol, "USAGE_COLUMN_SHARE", "Share", 50},
    {usage::ColumnIdentifier::actionCol, "USAGE_COLUMN_ACTION", "", 40},
};

}  // namespace

UsageController::UsageController(QWidget* parent)
    : ViewController(parent),
      containerInstructions(QString::fromStdString(L10n::text(
          "USAGE_CONTAINER_INSTRUCTIONS",
          "quiven Containers are logical portions of your device’s storage that you can use to create filesystems. "
          "Creating multiple containers allows you to assign different RAID settings and encryption passwords to each "
          "container, and to control what computers will access each container. Learn more about containers here.\n\n"
          "Click the “+” button above right to create your first container, and assign its name, size, and properties.",
          "container creation instructions"))),
      containerLink(QString::fromStdString(L10n::text("USAGE_CONTAINER_LINK", "Learn more about containers here.", "text for link"))),
      noDevice(QString::fromStdString(L10n::text("USAGE_NO_DEVICE", "No device detected", "No device detected"))),
      kextLoadInstructions(QString::fromStdString(L10n::text("USAGE_KEXT_LOAD_INSTRUCTIONS",
                                     "System Extension\n\nThe quiven system extension is not loaded. Click Diagnose to resolve.",
                                     "no system extension"))),
      kextProblemInstructions(QString::fromStdString(L10n::text(
          "USAGE_KEXT_PROBLEM_INSTRUCTIONS",
          "System Extension\n\nThere is a problem with the quiven system extension. Click Diagnose to resolve.",
          "system extension problem"))),
      barTexts{L10n::text("USAGE_PIECE_PARITY", "Parity", "Parity"), L10n::text("USAGE_PIECE_FREE", "free", "")},
      readOnlySuffix(L10n::text("POPOVER_READ_ONLY", "Read-Only", "")),
      table_(std::make_unique<Table>(*this)),
      // The fonts installed do not change while the application runs.
      selectorFont_(QuivenFont::installedFont(QStringLiteral("Clear Sans Medium"), 16))
{
    // The widgets exist from construction on, before there is a driver client; the connections to
    // table data and driver wait for viewDidLoad().
    buildScene();
}

UsageController::~UsageController()
{
    alive_.reset();
    // The application keeps its usage view for good; one that goes (a test's) takes its change
    // callback along so that the name can be given again. The error callback holds the view
    // weakly and does nothing once it is gone.
    if (callbacksAdded_)
        if (auto client = dataSource())
            client->removeCallback(className);
    // The table view is a child widget and dies in the base class's destructor, after the members.
    // Its data source and delegate, table_, is gone by then, so both pointers are taken back here.
    if (containerTableView) {
        containerTableView->setDataSource(nullptr);
        containerTableView->setDelegate(nullptr);
    }
}

void UsageController::registerScene()
{
    // The factory makes a bare view without a client. inject() has to come before viewDidLoad(),
    // which adds the driver callbacks only when there is a client.
    StoryboardManager::registerScene(StoryboardName::usageController, SceneIdentifier::usageController,
                                     [] { return new UsageController; });
}

void UsageController::inject(const std::shared_ptr<Container>& container)
{
    container_ = container;
    // A null container leaves the driver client of an earlier call in place.
    if (container_)
        dataSource_ = container_->resolve<DriverClient>();
}

// The scene's views; their places are set by layoutViews().
void UsageController::buildScene()
{
    setMinimumSize(760, 420);
    displayName = plainLabel(this);
    displayName->setFont(kit::font(QuivenFont::medium(20)));
    deviceSelectionButton = new kit::PopUpButton(this);
    deviceSelectionButton->setAction([this] { deviceSelectionChanged(); });
    // Hidden until updateDeviceSelector() finds at least two devices; with one device displayName
    // stands in the same place.
    deviceSelectionButton->hide();
    deviceInfoButton = button(QString::fromStdString(L10n::text("USAGE_INFO_BUTTON", "Info", "")), this);
    deviceFaultButton = button(QString::fromStdString(L10n::text("USAGE_FAULT_BUTTON", "Faults", "")), this);
    deviceDisconnectButton = button(QString::fromStdString(L10n::text("USAGE_DISCONNECT_BUTTON", "Disconnect", "")), this);
    connect(deviceInfoButton, &QPushButton::clicked, this, [this] { deviceInfoButtonClicked(); });
    connect(deviceFaultButton, &QPushButton::clicked, this, [this] { deviceFaultButtonClicked(); });
    connect(deviceDisconnectButton, &QPushButton::clicked, this, [this] { deviceDisconnectButtonClicked(); });
    auto* bar = new BarChartView(this);
    // The pieces are placed by hand from the well's size, so each resize has to place them again.
    bar->resized = [this] { layoutBarPieces(); };
    barChart = bar;
    barChart->setObjectName(QStringLiteral("barChart"));
    freeSpaceLabel = plainLabel(this);
    containerCountLabel = plainLabel(this);
    containerCountLabel->setFont(kit::font(QuivenFont::regular(13)));
    provisionButton = button(QStringLiteral("+"), this);
    provisionButton->setToolTip(QString::fromStdString(L10n::text("USAGE_ADD_CONTAINER_TOOLTIP", "New Container", "")));
    connect(provisionButton, &QPushButton::clicked, this, [this] { addButtonClicked(); });
    containerScrollView = new QWidget(this);
    containerScrollView->setObjectName(QStringLiteral("containerScrollView"));
    containerTableView = new QuivenTableView(containerScrollView);
    pinSubviewToEdges(*containerScrollView, containerTableView);
    for (const StoryboardColumn& c : kColumns) {
        // The enum's raw text is the column's identifier; the context menu handler in
        // viewDidLoad() finds the action column by the same text.
        auto column = std::make_unique<TableColumn>(QString::fromUtf8(usage::rawValue(c.id).data()));
        column->setTitle(QString::fromStdString(L10n::text(c.key, c.title, "")));
        // The host column takes the table's width beyond the others'.
        if (c.id != usage::ColumnIdentifier::hostCol)
            column->setMaxWidth(c.width);
        column->setWidth(c.width);
        containerTableView->addTableColumn(std::move(column));
    }
    instructionLabelView = new QWidget(this);
    instructionLabelView->setObjectName(QStringLiteral("instructionLabelView"));
    instructionsImage = new QLabel(this);
    instructionsImage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    diagnoseButton = button(QString::fromStdString(L10n::text("USAGE_DIAGNOSE_BUTTON", "Diagnose", "")), this);
    // Everything that depends on a device or a state starts hidden; the show methods called from
    // refresh() bring out what their state needs.
    for (QWidget* w : std::initializer_list<QWidget*>{deviceInfoButton, deviceFaultButton, deviceDisconnectButton,
                                                      containerCountLabel, provisionButton, containerScrollView,
                                                      instructionLabelView, instructionsImage, diagnoseButton})
        w->hide();
}

void UsageController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The container table.
    containerTableView->setDataSource(table_.get());
    containerTableView->setDelegate(table_.get());
    containerTableView->setProperty("tag", -1);
    containerTableView->setSelectionHighlightStyle(TableRowView::SelectionHighlightStyle::regular);
    containerTableView->setAction([this] { containerTableClicked(); });
    // A right click on a row opens the row's action menu, the one its gear button shows.
    containerTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(containerTableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        int row = containerTableView->indexAt(at).row();
        // The Menu key asks at the table's middle, not at the pointer: it opens the selected row's.
        const std::vector<int> selected = containerTableView->selectedRowIndexes();
        // A differing pointer position marks a request from the keyboard. With several rows
        // selected the first one is taken; with none, the row at the given point stays.
        if (containerTableView->viewport()->mapFromGlobal(QCursor::pos()) != at && !selected.empty())
            row = selected.front();
        const int column =
            containerTableView->columnIndex(QString::fromUtf8(usage::rawValue(ColumnIdentifier::actionCol).data()));
        // A point below the last row gives row -1, and then no menu opens.
        if (row < 0 || column < 0)
            return;
        // Going through the cell's own button action gives the right click the same device refresh
        // before the menu as a left click on the button.
        if (auto* cell = dynamic_cast<ActionTableCell*>(containerTableView->view(column, row)))
            cell->actionButtonClicked();
    });
    // In a scroll area the mouse events go to the viewport, so a filter on the table view itself
    // would miss the releases that eventFilter() waits for.
    containerTableView->viewport()->installEventFilter(this);
    auto* header = new TableHeaderView;
    header->setHeight(28);
    containerTableView->setHeaderView(header);
    // The header cells: centred for the colour, share and action columns, right for the size.
    const auto& columns = containerTableView->tableColumns();
    for (size_t i = 0; i < columns.size(); ++i) {
        // The numbers are positions in kColumns: 0 is the colour, 2 the size, 7 the share and 8
        // the action column. At this point the table holds just those nine, so a change to the
        // order of kColumns needs a change here.
        const Qt::Alignment alignment = (i == 0 || i == 7 || i == 8) ? Qt::AlignHCenter : i == 2 ? Qt::AlignRight : Qt::AlignLeft;
        columns[i]->setHeaderCell(Table::headerCell(columns[i]->title(), alignment));
    }
    // displayOrder has to be filled first: refresh() checks the selection against it, and an empty
    // list would leave no device to display.
    buildDeviceDisplayData();
    refresh();

    QPointer<UsageController> self(this);
    const auto main = platform::dispatch::Queue::main();
    if (auto client = dataSource()) {
        // Both callbacks only hop to the main queue, holding the view weakly.
        client->addCallback(className, [self, main](DriverChange change) {
            // The view is tested inside the queued block, since it can go between the posting and
            // the running.
            main.async([self, change] {
                if (self)
                    self->driverChanged(change);
            });
        });
        // The error flag takes the same route as a change, but ends in driverErrorChanged(), which
        // leaves the device data as it is.
        client->addErrorCallback(className, [self, main](bool error) {
            main.async([self, error] {
                if (self)
                    self->driverErrorChanged(error);
            });
        });
        // Tells the destructor that there is a callback under className to remove.
        callbacksAdded_ = true;
        // A registration change of the displayed device.
        registeredDevicePublisher = client->registeredDevicePublisher().sink(main, [self](const std::string& fguid) {
            // An empty selection compares unequal to every GUID, so with nothing displayed this
            // returns as well.
            if (!self || self->currentlyDisplayed != fguid)
                return;
            self->buildDeviceDisplayData();
            self->refresh();
        });
    }
    // Hidden faults of the displayed device: the records keep their flags until the next build.
    scope_.push_back(Preferences::quivenHideFaultsForDevices().publisher().sink(
        main, [self](const std::optional<Preferences::Strings>& hidden) {
            if (!self || !hidden || !self->currentlyDisplayed)
                return;
            // A refresh without a new build is enough, because refresh() reads the setting itself
            // at its end and hides the fault button. A list that does not name the displayed
            // device starts no refresh.
            if (std::find(hidden->begin(), hidden->end(), *self->currentlyDisplayed) != hidden->end())
                self->refresh();
        }));
    layoutViews();
}

void UsageController::viewWillAppear()
{
    ViewController::viewWillAppear();
    // Each appearance starts from the saved device that deviceSelectionChanged() writes. It may
    // have been unplugged meanwhile, so refresh() checks it against displayOrder before anything
    // is shown for it.
    currentlyDisplayed = Preferences::quivenLaunchDevice().wrappedValue();
    refresh();
}

void UsageController::viewWillDisappear()
{
    ViewController::viewWillDisappear();
    // The pop-overs are windows of their own and would stay on the screen after the view is gone.
    closeBarPopovers();
}

bool UsageController::eventFilter(QObject* watched, QEvent* event)
{
    // The flag asks for one deselection and is spent by the first release over the table's
    // viewport; other events pass untouched.
    if (deselectAfterRelease_ && event->type() == QEvent::MouseButtonRelease && containerTableView &&
        watched == containerTableView->viewport()) {
        deselectAfterRelease_ = false;
        QPointer<UsageController> self(this);
        // The filter sees the release before the table does. Queued, the clearing runs after the
        // table has handled the release, which could otherwise select the row again.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->containerTableView->clearSelection();
            },
            Qt::QueuedConnection);
    }
    // The release goes on to the table in each case; the filter only takes note of it.
    return ViewController::eventFilter(watched, event);
}

void UsageController::resizeEvent(QResizeEvent* event)
{
    ViewController::resizeEvent(event);
    layoutViews();
}

// The header row at the top, the bar below it, the count line with the add button, and the
// table (or the instructions with their picture) filling the rest. The no-device placeholder
// hangs from the bar's bottom across the full width, as high as it asks to be.
void UsageController::layoutViews()
{
    const int w = width();
    const int h = height();
    displayName->setGeometry(20, 18, std::max(0, w / 2 - 20), 30);
    // The selector takes displayName's place, as one of the two is hidden. Its width follows its
    // titles within 180 to 360: a hint of 120 gives 180, one of 500 gives 360.
    deviceSelectionButton->setGeometry(20, 18, std::min(360, std::max(180, deviceSelectionButton->sizeHint().width())), 30);
    int x = w - 20;
    // Right to left, closing up over the hidden ones.
    for (QPushButton* b : {deviceDisconnectButton, deviceFaultButton, deviceInfoButton}) {
        // isHidden() tells whether the button itself was hidden; isVisible() would be false for
        // all three while the window is not on the screen, and they would not be placed.
        if (b->isHidden())
            continue;
        // In a view 760 wide x starts at 740: a button at the least width of 84 stands at 656, and
        // the next one ends at 650, six to its left.
        const int bw = std::max(84, b->sizeHint().width());
        x -= bw;
        b->setGeometry(x, 20, bw, 26);
        x -= 6;
    }
    // A changed size makes the well call its resized hook, so the bar's pieces are placed again
    // from here.
    barChart->setGeometry(20, 64, std::max(0, w - 40), 36);
    // The cast holds because buildScene() stores a BarChartView in barChart and nothing else here
    // replaces it.
    static_cast<BarChartView*>(barChart)->cornerRadius = 4;
    freeSpaceLabel->setGeometry(20, 104, std::max(0, w / 2 - 20), 20);
    containerCountLabel->setGeometry(20, 132, std::max(0, w - 80), 24);
    provisionButton->setGeometry(w - 20 - 32, 130, 32, 28);
    const int top = 166;
    containerScrollView->setGeometry(20, top, std::max(0, w - 40), std::max(0, h - top - 20));
    // The host column takes what the others leave, so it is fitted only after the table has its
    // new width.
    fitHostColumn();
    const int imageWidth = 260;
    // Text, gap and picture share the width between the margins: at 760 the text gets 440 and the
    // picture runs from 480 to 740.
    const int textWidth = std::max(0, w - 40 - imageWidth - 20);
    instructionLabelView->setGeometry(20, top + 10, textWidth, std::max(0, h - top - 80));
    instructionsImage->setGeometry(20 + textWidth + 20, top + 10, imageWidth, std::max(0, h - top - 80));
    const int dw = std::max(100, diagnoseButton->sizeHint().width());
    // Centred under the text and normally 140 below the table's top, at 306. A view less than 366
    // high pulls it up to 60 above the lower edge, though not above the table's top.
    diagnoseButton->setGeometry(20 + (textWidth - dw) / 2, std::min(top + 140, std::max(top, h - 60)), dw, 28);
    // The label is placed without a layout object, so it has to follow its parent's size here.
    if (instructionsLabel)
        instructionsLabel->setGeometry(instructionLabelView->rect());
    if (noDeviceHostingView) {
        // QRect::bottom() is the last row inside the rectangle: for the bar at 64 with a height of
        // 36 it is 99, and the placeholder starts at 100.
        const int bottom = barChart->geometry().bottom() + 1;
        noDeviceHostingView->setGeometry(0, bottom, w, std::min(std::max(0, h - bottom), noDeviceHostingView->sizeHint().height()));
    }
}

QString UsageController::headline() const
{
    // The heading is whichever of the two widgets is in use: the label for one device or none, the
    // selector for several.
    return displayName->isHidden() ? deviceSelectionButton->titleOfSelectedItem() : displayName->text();
}

// Null while the view is not on the screen; callers must be ready to have no window for a sheet.
QWidget* UsageController::viewWindow() const { return isVisible() ? window() : nullptr; }

void UsageController::setDisplayingModalWindow(bool displaying)
{
    isDisplayingModalWindow_ = displaying;
    updateBarPiecePopovers();
}

// Hides what depends on the state, then lets the chosen state show its part. Each show method
// therefore has to set what it needs and cannot count on what an earlier state left visible.
void UsageController::refresh()
{
    // The last refresh's rows stay, so that a list that has not changed reloads nothing.
    if (previousContainerOrder)
        spareContainerStorage_ = std::move(*previousContainerOrder);
    // The row lists move along one place: the list of two refreshes ago has just become spare
    // storage, and the last one becomes the list to compare with. In the other order the older
    // list would be lost before its storage could be reused.
    previousContainerOrder = std::move(containerOrder);
    // A moved-from optional still holds a value, so a new empty list is put in explicitly. States
    // that list nothing leave it empty.
    containerOrder = std::vector<ContainerDisplayData>{};
    // Only showContainers() can set this again, so the other states have the bar checked.
    rowsKept_ = false;
    removeNoDeviceView();
    deviceInfoButton->hide();
    deviceDisconnectButton->hide();
    deviceFaultButton->hide();
    containerCountLabel->setText(QString());
    containerCountLabel->hide();
    provisionButton->hide();
    // This has to come before the state is chosen, so that a device that has gone is not taken for
    // the displayed one.
    currentlyDisplayed = usage::reconcileSelection(displayOrder, currentlyDisplayed);
    if (currentlyDisplayed)
        for (QAction* item : deviceSelectionButton->itemArray())
            if (auto* menuItem = dynamic_cast<ActionMenuItem*>(item); menuItem && menuItem->fguid() == currentlyDisplayed) {
                // Makes the selector follow a selection that came from the saved setting or from
                // the reconciling, not from the user's choice in it.
                deviceSelectionButton->selectItem(menuItem);
                break;
            }
    auto client = dataSource();
    // The recovery state is looked up through the callback; without a client the answer is none.
    // The four cases below exclude one another, and each calls one show method.
    switch (usage::chooseState(kextError, currentlyDisplayed, invalidGUID(), [&](const std::string& fguid) {
        return client ? client->getDeviceDFUState(fguid) : std::nullopt;
    })) {
    case usage::UsageState::kextError: showKextError(); break;
    case usage::UsageState::noDevice: showNoDevice(); break;
    case usage::UsageState::firmwareRecovery: showDFUState(); break;
    case usage::UsageState::containers: showContainers(); break;
    }
    // These updates follow the switch because it can change what they depend on: showKextError()
    // clears the selection and showContainers() fills containerOrder.
    updateDeviceColumn();
    updateFreeSpace();
    // The check is made again only when what it reads has changed since it last ran.
    const bool sameDevices = barCheckedDevices_ == displayOrder;
    // With the bar checked before and the same rows, devices and selection, barNeedsRebuild() is
    // not called at all. When one of them differs, the bar is rebuilt only if that check asks for
    // it.
    if (!(barCurrent_ && rowsKept_ && sameDevices && barCheckedFor_ == currentlyDisplayed) && barNeedsRebuild())
        rebuildBar();
    barCurrent_ = true;
    barCheckedFor_ = currentlyDisplayed;
    // The list is copied only when it differs, so a refresh with the same devices costs a
    // comparison and no copy.
    if (!sameDevices)
        barCheckedDevices_ = displayOrder;
    // The rows of two refreshes ago go now when no rows were built from them.
    spareContainerStorage_.clear();
    // The setting is read only when there is a button to hide: a refresh without faults reads no file.
    if (currentlyDisplayed && !deviceFaultButton->isHidden()) {
        // A setting that was not saved yet counts as an empty list, and the button stays.
        const auto hidden = Preferences::quivenHideFaultsForDevices().wrappedValue().value_or(Preferences::Strings{});
        if (std::find(hidden.begin(), hidden.end(), *currentlyDisplayed) != hidden.end())
            deviceFaultButton->hide();
    }
    // Last, because the header buttons close up over the hidden ones, and the fault button may
    // have been hidden just above.
    layoutViews();
}

bool UsageController::canCreateContainer() const
{
    // The question is put for the devices in view only, so the answer can change with the
    // selection even when no device has changed.
    return usage::canCreateContainer(usage::devicesInView(displayOrder, currentlyDisplayed));
}

void UsageController::showInstructions(const QTextDocumentFragment& text)
{
    removeNoDeviceView();
    for (QObject* child : instructionLabelView->children())
        if (child->isWidgetType())
            delete child;
    auto* label = new QTextBrowser(instructionLabelView);
    label->setGeometry(instructionLabelView->rect());
    label->setFrameShape(QFrame::NoFrame);
    // Otherwise the text browser would try to load the address as its own document; the connection
    // below hands it to the workspace.
    label->setOpenLinks(false);
    label->setReadOnly(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->viewport()->setAutoFillBackground(false);
    label->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    QPalette p = label->palette();
    p.setColor(QPalette::Text, kit::textColor());
    label->setPalette(p);
    QTextCursor cursor(label->document());
    cursor.insertFragment(text);
    // The centring is laid over the whole inserted text here, so the callers build only words,
    // fonts and links.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(centred);
    connect(label, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url) { platform::workspace::Workspace::shared().open(url.toString().toStdString()); });
    // A child made after its parent is on the screen stays hidden until it is shown.
    label->show();
    // Kept so that layoutViews() can size the label when the view changes its size.
    instructionsLabel = label;
}

void UsageController::showNoDeviceView()
{
    removeNoDeviceView();
    auto* view = new NoDeviceConnectedView(NoDeviceConnectedView::Content::allDevices, this);
    view->setObjectName(QStringLiteral("noDeviceHostingView"));
    noDeviceHostingView = view;
    // Placed before it is shown, so that it does not appear first at a default position.
    layoutViews();
    view->show();
}

void UsageController::removeNoDeviceView()
{
    // Deleted at once, so a new placeholder does not share the view with the old one.
    if (noDeviceHostingView)
        delete noDeviceHostingView.data();
    noDeviceHostingView = nullptr;
}

void UsageController::buildDeviceDisplayData()
{
    // The hidden devices are read at each build and their effect is stored in the records. Without
    // a client the list is emptied, which leaves no device to display.
    if (auto client = dataSource())
        displayOrder = usage::buildDeviceDisplayData(
            *client, Preferences::quivenHideFaultsForDevices().wrappedValue().value_or(Preferences::Strings{}));
    else
        displayOrder.clear();
    // The selector mirrors displayOrder, so it is updated with each build, before refresh() looks
    // for its items.
    updateDeviceSelector();
}

// The views of the error and no-device states: no device header, no list, no picture.
void UsageController::showNothingDisplayed(bool instructions)
{
    displayName->setText(noDevice);
    displayName->show();
    deviceSelectionButton->hide();
    // Disabled as well as hidden; showDFUState() and showContainers() enable them again once there
    // is a device.
    for (QPushButton* b : {deviceInfoButton, deviceDisconnectButton}) {
        b->hide();
        b->setEnabled(false);
    }
    deviceFaultButton->hide();
    containerScrollView->hide();
    // True for the extension error, whose text goes there; false without a device, where the
    // placeholder takes the room.
    instructionLabelView->setVisible(instructions);
    clearInstructionsImage();
}

void UsageController::clearInstructionsImage()
{
    instructionsImage->clear();
    // The name is kept in step with the picture: empty whenever no picture is set.
    instructionsImageName_.clear();
    instructionsImage->hide();
}

void UsageController::showKextError()
{
    Q_ASSERT(kextError.value_or(false));
    // The steps after the switch in refresh() then see no device. When the error ends, the
    // selection is settled anew from none.
    currentlyDisplayed = std::nullopt;
    showNothingDisplayed(true);

    // A loaded driver with an error is a problem with the extension; one that is not loaded gets
    // the text saying so.
    const QString message = isDriverLoaded() ? kextProblemInstructions : kextLoadInstructions;
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(message);
    cursor.select(QTextCursor::Document);
    setFontWhereInstalled(cursor, QStringLiteral("Clear Sans"), 13);
    const QString heading = QStringLiteral("System Extension");
    // The cursor selects the heading by anchor and position: in the default text from 0 to 16. The
    // larger font goes on after the font of the whole text, which would otherwise replace it. A
    // message without these words keeps the one font.
    if (const int at = message.indexOf(heading); at >= 0) {
        cursor.setPosition(at);
        cursor.setPosition(at + int(heading.size()), QTextCursor::KeepAnchor);
        setFontWhereInstalled(cursor, QStringLiteral("Clear Sans Bold"), 16);
    }
    showInstructions(QTextDocumentFragment(&document));
    diagnoseButton->show();
}

void UsageController::showNoDevice()
{
    Q_ASSERT(!currentlyDisplayed);
    // No instructions here: the placeholder view explains the state in their stead.
    showNothingDisplayed(false);
    diagnoseButton->hide();
    showNoDeviceView();
}

void UsageController::showDFUState()
{
    Q_ASSERT(currentlyDisplayed);
    for (QPushButton* b : {deviceInfoButton, deviceDisconnectButton}) {
        b->show();
        b->setEnabled(true);
    }
    // Shown without asking whether there are faults; refresh() still hides it afterwards for a
    // device in the hidden list.
    deviceFaultButton->show();
    containerScrollView->hide();
    clearInstructionsImage();
    diagnoseButton->hide();
    // The list is not shown while the device runs its recovery image: the pane says why, in the
    // words of the recovery sheet, rather than stand empty.
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QString::fromStdString(
        L10n::format(L10n::text("DFU_MODE_EXPLAINER", "Device \u201C%@\u201D is in Firmware Recovery mode.", ""),
                     {displayName->text().toStdString()})));
    cursor.select(QTextCursor::Document);
    setFontWhereInstalled(cursor, QStringLiteral("Clear Sans"), 13);
    showInstructions(QTextDocumentFragment(&document));
    instructionLabelView->show();
}

void UsageController::showContainers()
{
    Q_ASSERT(currentlyDisplayed);
    auto client = dataSource();
    // invalidGUID() as the selection stands for All Containers, not for a device; code that passes
    // the selection on as a device has to tell the two apart.
    const bool all = *currentlyDisplayed == invalidGUID();
    const auto inView = usage::devicesInView(displayOrder, currentlyDisplayed);
    // Header buttons.
    deviceInfoButton->setVisible(!all);
    // showNothingDisplayed() may have disabled the buttons, so showing them is not enough.
    deviceInfoButton->setEnabled(true);
    deviceDisconnectButton->show();
    deviceDisconnectButton->setEnabled(true);
    provisionButton->show();
    // The build says whether the rows differ from the last refresh's, so that only a change reloads.
    bool rowsChanged = true;
    if (client) {
        // The last rows go in for the comparison and the older list for its storage. The spare
        // list is given away here, and refresh() clears whatever is left in it.
        auto rows = usage::rebuildContainerDisplayData(*client, inView, all, previousContainerOrder,
                                                       std::move(spareContainerStorage_), containerReadOrder_);
        containerOrder = std::move(rows.rows);
        rowsChanged = rows.changed;
        // Unchanged rows let refresh() skip the bar's check when the devices and the selection are
        // the same too.
        rowsKept_ = !rowsChanged;
    } else {
        containerOrder = std::vector<ContainerDisplayData>{};
    }
    deviceFaultButton->setVisible(usage::faultButtonShown(inView, kextBundleVersions().longVersion, kextVersion()));
    containerCountLabel->setText(plain(usage::containerCountText(containerOrder->size())));
    containerCountLabel->show();
    provisionButton->setEnabled(canCreateContainer());
    // With rows the method ends in this block; what follows it is for an empty list only.
    if (!containerOrder->empty()) {
        // Only a changed list reloads the table.
        if (rowsChanged) {
            containerTableView->reloadData();
            ++tableReloads_;
        }
        containerScrollView->show();
        instructionLabelView->hide();
        clearInstructionsImage();
        diagnoseButton->hide();
        return;
    }
    // The instructions for a device without containers.
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(containerInstructions);
    // The link is found by its own words, so containerLink has to occur word for word in
    // containerInstructions, as the default texts do. Otherwise the text is shown without a link.
    if (const int at = containerInstructions.indexOf(containerLink); at >= 0) {
        cursor.setPosition(at);
        cursor.setPosition(at + int(containerLink.size()), QTextCursor::KeepAnchor);
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(plain(SUPPORT_CONTAINERS_URL_STRING()));
        link.setForeground(kit::accentPurple());
        link.setFontUnderline(true);
        cursor.mergeCharFormat(link);
    }
    // The font goes over the whole text after the link is set; it is merged, so the link keeps its
    // address, colour and underline.
    cursor.select(QTextCursor::Document);
    setFontWhereInstalled(cursor, QStringLiteral("Clear Sans"), 12);
    if (client) {
        // Only these two device types have a picture; for another type the name stays empty and no
        // image is looked up.
        const auto type = client->getDeviceTypeForDevice(*currentlyDisplayed);
        QString name;
        if (type == DeviceType::dorvex)
            name = QStringLiteral("empty_dorvex");
        else if (type == DeviceType::tessuk)
            name = QStringLiteral("empty_tessuk");
        if (!name.isEmpty())
            if (auto image = kit::Image::named(name)) {
                // Rendered in device pixels and marked with the ratio to stay sharp: at a ratio of
                // 2 the image has 480 by 360 pixels and still takes 240 by 180.
                const qreal ratio = devicePixelRatioF();
                QPixmap pixmap = QPixmap::fromImage(image->render(QSize(240, 180) * ratio, kit::textColor()));
                pixmap.setDevicePixelRatio(ratio);
                instructionsImage->setPixmap(pixmap);
                instructionsImageName_ = name;
            }
    }
    showInstructions(QTextDocumentFragment(&document));
    containerScrollView->hide();
    instructionLabelView->show();
    instructionsImage->show();
    diagnoseButton->hide();
}

// The kind of change is not looked at: everything is read again, and the comparison of the rows
// keeps an unimportant change from reloading the table.
void UsageController::driverChanged(DriverChange)
{
    buildDeviceDisplayData();
    refresh();
}

void UsageController::driverErrorChanged(bool error)
{
    // False is stored too and ends the error state: the refresh then chooses among the other
    // states from the devices already known.
    kextError = error;
    refresh();
}

void UsageController::updateDeviceSelector()
{
    // The same devices under the same names give the same items: only the selection is set again.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const DeviceDisplayData& d : displayOrder)
        entries.emplace_back(d.deviceGUID, d.deviceName);
    // Names are compared with the GUIDs and in order, so a renamed or moved device rebuilds the
    // menu. With fewer than two devices there is no menu to keep.
    if (entries.size() >= 2 && entries == selectorEntries_ && !deviceSelectionButton->isHidden()) {
        // The All Containers item is added first, so it is item 0; value() gives null instead of
        // failing on an empty list. A single device's item is selected by refresh().
        if (currentlyDisplayed == invalidGUID())
            deviceSelectionButton->selectItem(deviceSelectionButton->itemArray().value(0));
        return;
    }
    selectorEntries_ = std::move(entries);
    const QString allContainers = QString::fromStdString(L10n::text("USAGE_ALL_CONTAINERS", "All Containers", ""));
    displayName->setText(QString());
    displayName->hide();
    deviceSelectionButton->hide();
    deviceSelectionButton->removeAllItems();
    if (displayOrder.empty())
        return;
    // One device needs no choice: its name stands as plain text and the selector stays hidden.
    if (displayOrder.size() == 1) {
        displayName->setText(plain(displayOrder.front().deviceName));
        displayName->show();
        return;
    }
    auto* all = new ActionMenuItem(QString());
    // All Containers carries a GUID like the devices' items, so deviceSelectionChanged() and
    // refresh() handle it without a special case.
    all->setFguid(invalidGUID());
    deviceSelectionButton->addItem(all, allContainers);
    deviceSelectionButton->addSeparator();
    if (currentlyDisplayed == invalidGUID())
        deviceSelectionButton->selectItem(all);
    for (const DeviceDisplayData& d : displayOrder) {
        auto* item = new ActionMenuItem(QString());
        item->setFguid(d.deviceGUID);
        deviceSelectionButton->addItem(item, plain(d.deviceName));
    }
    deviceSelectionButton->setTitleStyle(selectorFont_, kit::accentPurpleTranslucent());
    deviceSelectionButton->show();
    // The selector's width comes from its items, so it is placed again after they change.
    layoutViews();
}

void UsageController::deviceSelectionChanged()
{
    auto* item = dynamic_cast<ActionMenuItem*>(deviceSelectionButton->selectedItem());
    // An item without a GUID names nothing to display, so the selection stays as it was.
    if (!item || !item->fguid())
        return;
    // Saved as well as displayed: viewWillAppear() reads the setting and would otherwise bring the
    // earlier device back.
    Preferences::quivenLaunchDevice().setWrappedValue(*item->fguid());
    currentlyDisplayed = *item->fguid();
    refresh();
}

// Makes the sheet first, then checks whether it may open, gathers the formats of all devices,
// refreshes them and only then shows it. Each way out before the sheet opens has to give the
// sheet's window up with deleteLater().
void UsageController::addButtonClicked()
{
    WindowController* controller =
        StoryboardManager::instantiateWindowController(StoryboardName::newContainer, SceneIdentifier::newContainerWindow);
    auto* sheet = controller ? dynamic_cast<NewContainerViewController*>(controller->contentViewController()) : nullptr;
    QDialog* sheetWindow = controller ? controller->window() : nullptr;
    auto client = dataSource();
    if (!controller || !sheetWindow || !sheet || !currentlyDisplayed || !client) {
        if (sheetWindow)
            sheetWindow->deleteLater();
        log("addButtonClicked: no sheet or no device");
        return;
    }
    // Without a device in view, the sheet is for the first device.
    std::string fguid = *currentlyDisplayed;
    if (fguid == invalidGUID()) {
        if (displayOrder.empty()) {
            sheetWindow->deleteLater();
            return;
        }
        // The sheet needs one real device to start with, so All Containers is replaced by the
        // first in the list.
        fguid = displayOrder.front().deviceGUID;
    }
    const auto fwinfo = client->getFWInfoForDevice(fguid);
    const auto hwconf = client->getHWConfForDevice(fguid);
    // A device that still needs its setup gets an alert in place of the sheet.
    if (client->deviceNeedsSetup(fguid)) {
        sheetWindow->deleteLater();
        Alert alert;
        alert.style = AlertStyle::critical;
        alert.messageText = L10n::text("CONTAINER_PRECREATE_PASSWORD",
                                       "Your device “%@” must be set up before you can create containers.",
                                       "A device password is required", {deviceName(hwconf, fwinfo, fguid)});
        alert.addButton(L10n::text("ALERT_DEVICE_SETUP", "Set Up Device", "Set Up Device"));
        alert.addButton(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel"));
        // The alert can stay open for long; its handler holds the client weakly so as not to keep
        // it alive, and does without it when it has gone.
        std::weak_ptr<DriverClient> weakClient = client;
        UserAlert::show(std::move(alert), [fguid, weakClient] {
            if (AppDelegateBase* delegate = appDelegate())
                delegate->removeSuppressedSetupDevice(fguid);
            if (auto c = weakClient.lock())
                c->notifyOnDemand();
        });
        return;
    }
    if (!container_) {
        sheetWindow->deleteLater();
        return;
    }
    // Keeps a second click from starting another sheet while the formats are gathered. ended() and
    // showCreationFailure() turn the button on again.
    provisionButton->setEnabled(false);
    sheet->inject(container_);
    sheet->currentGUID = fguid;
    sheet->allFormats = {};
    // On the main actor; the device refresh is its only suspension point.
    auto task = [](QPointer<UsageController> self, QPointer<NewContainerViewController> sheet,
                   QPointer<QDialog> sheetWindow, std::shared_ptr<DriverClient> client,
                   std::vector<std::string> devices) -> QCoro::Task<void> {
        // What the coroutine needs comes in as parameters, which are kept in its frame across the
        // suspension. Captures would belong to the lambda object, which ends with
        // addButtonClicked().
        NewContainerViewController::FormatsByDevice formats;
        std::optional<std::string> failure;
        for (const std::string& device : devices) {
            auto list = client->getLBAFormatsForDevice(device);
            // One device without formats fails the whole attempt, even if it is not the one the
            // sheet is for, and the refresh is then skipped.
            if (!list) {
                failure = DriverError::missingFormats.localizedDescription();
                break;
            }
            formats[device] = std::move(*list);
        }
        if (!failure) {
            // The view, the sheet or its window can be deleted during this wait, so each is tested
            // through its QPointer from here on. The client is held by a shared pointer and stays.
            auto refreshed = co_await client->refreshDevices(std::nullopt, true, false);
            if (!refreshed)
                failure = refreshed.error().localizedDescription();
        }
        if (failure) {
            // The window is given up even when the view has gone; only the message needs the view.
            if (sheetWindow)
                sheetWindow->deleteLater();
            if (self)
                self->showCreationFailure(*failure);
            co_return;
        }
        platform::dispatch::Queue::main().async([self, sheet, sheetWindow, formats = std::move(formats)] {
            // Tested once more, because the block runs later on the queue than the end of the
            // refresh.
            if (!self || !sheet || !sheetWindow)
                return;
            self->setDisplayingModalWindow(true);
            // Filled before setUpForm() is called, so that the formats are there when it runs.
            sheet->allFormats = formats;
            sheet->setUpForm();
            // Undoes what the click has set up, and serves both the closed sheet and the case
            // without a window. It captures weak pointers by value, since it runs long after this
            // block, and it deletes the sheet's window before asking whether the view is still
            // there.
            auto ended = [self, sheetWindow] {
                if (sheetWindow)
                    sheetWindow->deleteLater();
                if (!self)
                    return;
                self->setDisplayingModalWindow(false);
                self->provisionButton->setEnabled(true);
            };
            // Without a window to take the sheet nothing opens, and the view is left as it was
            // before the click.
            QWidget* on = self->viewWindow();
            if (!on) {
                log("addButtonClicked: no window for the sheet");
                // The modal flag is already set and the button is off, so a plain return would
                // leave both that way.
                ended();
                return;
            }
            kit::beginSheet(on, sheetWindow, [ended](int) { ended(); });
        });
    };
    std::vector<std::string> devices;
    for (const DeviceDisplayData& d : displayOrder)
        devices.push_back(d.deviceGUID);
    // The task runs at once up to its first wait and then goes on by itself, so the returned
    // object need not be kept.
    task(QPointer<UsageController>(this), QPointer<NewContainerViewController>(sheet), QPointer<QDialog>(sheetWindow),
         client, std::move(devices));
}

// Ends an attempt that failed before the sheet could open; the caller has given the sheet's window
// up by then.
void UsageController::showCreationFailure(const std::string& description)
{
    UserAlert::Parameters p;
    p.style = AlertStyle::critical;
    p.message = L10n::text("CONTAINER_PRECREATE_FAILED",
                           "Please retry.\n\nFailed to gather necessary device information to create container: %@",
                           "Failed to gather necessary device information to create container.", {description});
    p.firstButton.title = L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel");
    UserAlert::show(std::move(p));
    QPointer<UsageController> self(this);
    // The counterpart of ended() for a failed attempt: without it the add button would stay off
    // until a refresh sets it again. The view is held weakly, as it can go before the block runs.
    platform::dispatch::Queue::main().async([self] {
        if (self)
            self->provisionButton->setEnabled(true);
    });
}

}  // namespace quiven
