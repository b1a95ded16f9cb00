/*
 * Builds the label editor's widget tree once and then redraws parts of it from the model. The
 * constructor makes the header and the four content pages before it subscribes, because
 * subscribing draws at once. Each handler reads the model again and refreshes or rebuilds its
 * part, while clicks and the grid editors' callbacks go back to the model, whose publishers bring
 * the result round to the same handlers. The tiles and grid cells are throwaway widgets, so the
 * lists that point at them are reset on a rebuild. Sizes take another path: the grid area reports
 * its frame, and the style list's height and the action bar's width limit are set from it.
 */
#include "ui/label/EPDView.h"

#include "foundation/L10n.h"
#include "label/service/EPDLayoutService.h"

#include "foundation/TextUtilities.h"
#include "label/service/EPDGridID.h"
#include "label/service/EPDLayout.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/Animator.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/PopUpButton.h"
#include "ui/kit/QuivenBackgroundView.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/label/EPDGridContainerView.h"
#include "ui/label/EPDGridContainerViewRepresentable.h"
#include "ui/label/EPDHeaderControlsView.h"
#include "ui/label/EPDLayoutView.h"
#include "ui/label/EditorStyle.h"
#include "ui/label/UnsupportedEPDEditorContentView.h"
#include "ui/label/core/EPDViewModel.h"
#include "ui/status/views/NoDeviceConnectedView.h"

#include <QtCore/QEvent>
#include <QtGui/QFont>
#include <QtGui/QHideEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QMoveEvent>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QResizeEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

namespace quiven {

namespace {


// The state's name as the caption shows it: in capitals in every language.
QString stateTitle(EPDGridID id)
{
    // The bytes become a QString before the change of case, so letters outside ASCII are raised as
    // well.
    const std::string_view name = title(id);
    return QString::fromUtf8(name).toUpper();
}

QColor titleGray() { return QuivenColor(QuivenColor::Case::TitleGray).qColor(); }

// The text is set as plain text, so a translation holding angle brackets or an ampersand is shown
// as written and not taken for rich text. Without a parent the label belongs to nobody until a
// layout or the caller takes it.
QLabel* makeLabel(const QString& value, const QuivenFont& face, QWidget* parent = nullptr)
{
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(kit::font(face));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, titleGray());
    label->setPalette(palette);
    return label;
}

// The framework's default padding above and below the grid editor area's grid.
constexpr int gridAreaPadding = 16;

// The grid editor area's frame: filled with "Eerie", bordered by one point of the table stroke,
// and reporting its frame in global coordinates whenever it moves or changes size.
class EPDGridArea : public QWidget {
public:
    // Empty until makeReadyView() sets it. It is called from inside resize and move events, so
    // whatever it does runs while the layout is still being applied.
    std::function<void(const std::optional<QRect>&)> reportFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QuivenColor(QuivenColor::Case::Eerie).qColor());
        p.setPen(QPen(QuivenColor::tableViewStroke().qColor(), 1));
        p.setBrush(Qt::NoBrush);
        // A pen one point wide is centred on its path, so the path is drawn half a point inside
        // the edge. In an area 100 wide it runs from 0.5 to 99.5, and the line covers 0 to 1 and
        // 99 to 100; on the edge itself half of the line would be cut off.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        report();
    }
    // Qt sends this when the area's place in its parent changes, for example when the style list
    // beside it becomes wider.
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        report();
    }

private:
    void report()
    {
        if (reportFrame)
            reportFrame(QRect(mapToGlobal(QPoint(0, 0)), size()));
    }
};

// Takes every item out of the layout; the widgets go once the events that reach them now are done.
void clearLayout(QLayout* layout)
{
    // takeAt(0) moves the remaining items up, so index 0 is the next one each time, and null ends
    // the loop. Only widgets placed directly in the layout are removed; a nested layout would be
    // deleted without its widgets.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, and until then the old widget would still be
            // painted under or over its replacement.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item to the caller. Deleting it frees only the layout's wrapper, not
        // the widget.
        delete item;
    }
}

}  // namespace

// The view model must not be null: it is used without a check from here on. The fields with
// initializers in the class, such as the columns and the header row height, are already set when
// the pages are built.
EPDView::EPDView(std::shared_ptr<EPDViewModel> viewModel, bool needExport, DeviceAction didTapInfoButton,
                 DeviceAction didTapEjectButton, int gridSpacing, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      needExport_(needExport),
      didTapInfoButton_(std::move(didTapInfoButton)),
      didTapEjectButton_(std::move(didTapEjectButton)),
      gridSpacing_(gridSpacing)
{
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(20, 0, 20, 0);
    columnLayout->addWidget(makeHeader(), 0, Qt::AlignTop);

    content_ = new QStackedWidget;
    noDevice_ = new NoDeviceConnectedView(NoDeviceConnectedView::Content::tessukOnly);
    unsupported_ = new UnsupportedEPDEditorContentView;
    loading_ = makeLoadingView();
    ready_ = makeReadyView();
    // The casts give the list one element type, since the pages are held as pointers to different
    // classes.
    for (QWidget* page : {static_cast<QWidget*>(noDevice_), static_cast<QWidget*>(unsupported_), loading_, ready_})
        content_->addWidget(page);
    columnLayout->addWidget(content_, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new QuivenBackgroundView(column, this));
    // Must stay last: the handlers run during this call and use the pages, labels and buttons made
    // above.
    observeModel();
}

// Needed when the screen is destroyed while still shown: by the time the QWidget destructor hides
// it, this class's hideEvent() can no longer run. After an ordinary hide the flag is already down
// and nothing is removed twice.
EPDView::~EPDView()
{
    // The callback holds the model: it must not outlive the screen that registered it.
    if (callbackRegistered_)
        viewModel_->removeDriverCallback();
}

QWidget* EPDView::makeHeader()
{
    auto* header = new QWidget;
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 2, 0, 0);
    stack->setSpacing(0);
    title_ = makeLabel(QString::fromStdString(L10n::text("EPD_VIEW_HEADER_TITLE", "Digital Label", "")), QuivenFont::medium(42), header);
    title_->setObjectName("epdTitle");
    title_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stack->addWidget(title_);

    // The device row at the leading end and, over it at the trailing end, the hint.
    auto* row = new QWidget(header);
    // The row and the controls share one fixed height, so the content below does not shift when
    // the hint appears or goes.
    row->setFixedHeight(headerRowHeight_);
    auto* overlay = new QGridLayout(row);
    overlay->setContentsMargins(0, 0, 0, 0);
    controls_ = new EPDHeaderControlsView({}, row);
    controls_->setFixedHeight(headerRowHeight_);
    overlay->addWidget(controls_, 0, 0, Qt::AlignTop);
    // Created after the controls and put in the same grid cell, so it is stacked above them.
    // refreshHeader() decides whether it is visible.
    hint_ = makeLabel(QString::fromStdString(L10n::text("EPD_VIEW_HEADER_SUBTITLE", "Tap items in the previews below to customize displayed information", "")),
                      QuivenFont::medium(13), row);
    hint_->setObjectName("epdHint");
    hint_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    overlay->addWidget(hint_, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    stack->addWidget(row);
    return header;
}

QWidget* EPDView::makeLoadingView()
{
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    // Equal stretches above and below keep the spinner and its text in the middle of the page's
    // height.
    column->addStretch(1);
    auto* inner = new QVBoxLayout;
    inner->setSpacing(8);
    // Not started here. refreshContent() finds it by its type inside this page and starts or stops
    // it there.
    auto* spinner = new kit::SpinningProgressIndicator(view);
    spinner->setObjectName("loadingIndicator");
    spinner->setFixedSize(32, 32);
    inner->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingText_ = makeLabel(QString::fromStdString(L10n::text("EPD_VIEW_LOADING_TITLE", "Loading labels...", "")), QuivenFont::medium(14), view);
    inner->addWidget(loadingText_, 0, Qt::AlignHCenter);
    column->addLayout(inner);
    column->addStretch(1);
    return view;
}

QWidget* EPDView::makeReadyView()
{
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    damagedNotice_ = makeLabel(QString::fromStdString(L10n::text("EPD_VIEW_DAMAGED_GRIDS",
                                    "Some label layouts saved on this device could not be read and are not shown.", "")),
                               QuivenFont::regular(12), view);
    damagedNotice_->setObjectName("epdDamagedGrids");
    damagedNotice_->setWordWrap(true);
    damagedNotice_->setContentsMargins(0, 0, 0, 12);
    damagedNotice_->hide();
    column->addWidget(damagedNotice_);

    auto* top = new QHBoxLayout;
    styleList_ = new QWidget(view);
    styleList_->setObjectName("styleList");
    styleItems_ = new QVBoxLayout(styleList_);
    styleItems_->setContentsMargins(0, 0, 0, 0);
    styleItems_->setSpacing(12);
    // No height until fitStyleList() has tiles or a reported grid area to measure.
    styleList_->setFixedHeight(0);
    top->addWidget(styleList_, 0, Qt::AlignTop);
    top->addSpacing(40);

    auto* area = new EPDGridArea;
    area->setObjectName("gridArea");
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Set before the area is first laid out, so its first resize is already reported.
    area->reportFrame = [this](const std::optional<QRect>& frame) { gridFrameReported(frame); };
    gridArea_ = area;
    auto* areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, gridAreaPadding, 0, gridAreaPadding);
    gridLayout_ = new QGridLayout;
    gridLayout_->setVerticalSpacing(gridSpacing_);
    // Equal stretch shares the spare width evenly between the columns. rebuildGridCells() takes
    // the number of cells in a row from the same list, so the two agree if the list changes.
    for (int c = 0; c < int(columns_.size()); ++c) {
        gridLayout_->setColumnStretch(c, 1);
        gridLayout_->setColumnMinimumWidth(c, columns_[size_t(c)].minimumWidth);
    }
    areaColumn->addLayout(gridLayout_);
    // Top alignment lets the area keep the height its grids need. If it filled the row, it would
    // grow with the style list, and the list, which takes the area's height, could then not become
    // shorter again.
    top->addWidget(area, 1, Qt::AlignTop);
    column->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(makeActionBar());
    column->addLayout(bottom);
    column->addStretch(1);
    return view;
}

QWidget* EPDView::makeActionBar()
{
    actionBar_ = new QWidget;
    actionBar_->setObjectName("actionBar");
    actionBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Zero width until the grid area reports its frame; gridFrameReported() then raises the limit
    // to the area's width.
    actionBar_->setMaximumWidth(0);
    auto* row = new QHBoxLayout(actionBar_);
    row->setContentsMargins(0, 8, 0, 8);
    row->addStretch(1);

    progress_ = new QWidget(actionBar_);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* titled = new QVBoxLayout;
    titled->setSpacing(4);
    progressTitle_ = makeLabel(QString::fromStdString(L10n::text("EPD_VIEW_PROGRESS_TITLE", "Update Device Label", "")), QuivenFont::regular(13), progress_);
    // Replaces the gray that makeLabel() gave the text with the screen's own palette.
    progressTitle_->setPalette(palette());
    titled->addWidget(progressTitle_);
    progressBar_ = new QProgressBar(progress_);
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedSize(180, 6);
    QPalette white = progressBar_->palette();
    white.setColor(QPalette::Highlight, Qt::white);
    progressBar_->setPalette(white);
    titled->addWidget(progressBar_);
    progressRow->addLayout(titled);
    progressClose_ = new QPushButton(progress_);
    progressClose_->setObjectName("progressClose");
    progressClose_->setFlat(true);
    progressClose_->setFocusPolicy(Qt::NoFocus);
    progressClose_->setStyleSheet("QPushButton { border: none; padding: 0; background: transparent; }");
    // If the symbol can't be had, the button stays without a picture but keeps its size and its
    // action.
    if (auto symbol = kit::Image::systemSymbol("multiply.circle.fill")) {
        progressClose_->setIcon(symbol->icon(kit::controlTextColor()));
        progressClose_->setIconSize(QSize(16, 16));
    }
    progressClose_->setFixedSize(20, 20);
    // Only the display goes: the writes already started run on.
    connect(progressClose_, &QPushButton::clicked, this, [this] { viewModel_->setIsUpdating(false); });
    progressRow->addWidget(progressClose_);
    row->addWidget(progress_);

    revert_ = new QPushButton(QString::fromStdString(L10n::text("EPD_VIEW_REVERT_BUTTON", "Revert Changes", "")), actionBar_);
    revert_->setObjectName("revertButton");
    // The closure holds the model itself and not the screen; naming the screen as the context
    // still ends the connection when the screen goes.
    connect(revert_, &QPushButton::clicked, this, [model = viewModel_] { (void)model->revert(); });
    update_ = new QPushButton(QString::fromStdString(L10n::text("EPD_VIEW_UPDATE_BUTTON", "Update Device", "")), actionBar_);
    update_->setObjectName("updateButton");
    connect(update_, &QPushButton::clicked, this, [this] { updateDevice(); });
    row->addWidget(revert_);
    row->addWidget(update_);
    return actionBar_;
}

// Ties each published field to the parts that depend on it, so a new dependency in a refresh
// method needs its publisher added here. The handlers ignore the published value and ask the model
// again, which means the model must already return the new value when it publishes. The
// subscriptions are kept in the last member, which is destroyed before the other members the
// handlers use.
void EPDView::observeModel()
{
    auto& m = *viewModel_;
    // Subscribing calls each handler at once with the current value: the screen is drawn then.
    observers_.push_back(m.viewStatePublisher().sink([this](const auto&) {
        // The page is switched first; the tiles are then rebuilt from whatever layouts the model
        // holds in that state.
        refreshContent();
        rebuildStyleList();
    }));
    observers_.push_back(m.displayOrderPublisher().sink([this](const auto&) { refreshHeader(); }));
    observers_.push_back(m.selectedDevicePublisher().sink([this](const auto&) { refreshHeader(); }));
    observers_.push_back(m.epdGridsPublisher().sink([this](const auto&) {
        rebuildGridCells();
        rebuildStyleList();
    }));
    observers_.push_back(m.selectedLayoutIndexPublisher().sink([this](const auto&) {
        rebuildStyleList();
        refreshActions();
    }));
    // These three only change the action bar, so an update in progress redraws its bar and buttons
    // without touching the editors.
    observers_.push_back(m.isUpdatingPublisher().sink([this](const auto&) { refreshActions(); }));
    observers_.push_back(m.completedGridWriteCountPublisher().sink([this](const auto&) { refreshActions(); }));
    observers_.push_back(m.hasChangesPublisher().sink([this](const auto&) { refreshActions(); }));
}

void EPDView::refreshHeader()
{
    // The binding's closures each keep their own share of the model, so they stay valid without
    // the screen.
    auto model = viewModel_;
    // The controls work with a plain string, so no selection is passed as an empty one. Whether a
    // device is selected is passed separately below.
    EPDHeaderControlsView::Binding selection{[model] { return model->selectedDevice().value_or(std::string()); },
                                             [model](const std::string& fguid) { model->selectDevice(fguid); }};
    const bool selected = model->selectedDevice().has_value();
    controls_->update(model->displayOrder(), std::move(selection), model->selectedDeviceName(), selected,
                      didTapInfoButton_, didTapEjectButton_);
    hint_->setVisible(selected && model->isSelectedDeviceSupported());
}

QWidget* EPDView::currentContent() const { return content_->currentWidget(); }

void EPDView::refreshContent()
{
    // The starting value also covers a state that matches none of the cases.
    QWidget* page = noDevice_;
    switch (viewModel_->viewState()) {
    case EPDViewModel::ViewState::noDevice: page = noDevice_; break;
    case EPDViewModel::ViewState::unsupportedDevice: page = unsupported_; break;
    case EPDViewModel::ViewState::loading: page = loading_; break;
    case EPDViewModel::ViewState::ready: page = ready_; break;
    }
    content_->setCurrentWidget(page);
    // Worked out only when the view state is published, and hidden on the other pages.
    damagedNotice_->setVisible(page == ready_ && !viewModel_->epdLayoutService()->damagedDeviceGrids().empty());
    // The spinner turns only while it is on screen.
    if (auto* spinner = loading_->findChild<kit::SpinningProgressIndicator*>()) {
        if (page == loading_)
            spinner->startAnimation();
        else
            spinner->stopAnimation();
    }
}

// Throws the tiles away and makes them anew from the model's layouts and pictures. It runs for a
// new view state, new grids or a new selection, so no pointer to a tile should be kept across
// these.
void EPDView::rebuildStyleList()
{
    clearLayout(styleItems_);
    // The old tiles are only marked for deletion, so these pointers would still lead to them for a
    // while if they were not reset.
    featured_ = nullptr;
    stylesHeading_ = nullptr;
    standard_.clear();
    tileIndices_.clear();

    const auto& layouts = viewModel_->layouts();
    const auto& pictures = viewModel_->epdGridsImg();
    const std::optional<int> selected = viewModel_->selectedLayoutIndex();
    auto makeTile = [&](const EPDLayout& layout, EPDLayoutView::Style style) -> EPDLayoutView* {
        // A layout without a picture gets no tile, so a tile's place in the list can differ from
        // its layout's index. That is why the index is stored with the tile.
        auto picture = pictures.find(layout.name);
        if (picture == pictures.end())
            return nullptr;
        // Both absent counts as selected too, as the optionals compare.
        const std::optional<int> index = viewModel_->indexOfLayout(layout);
        auto* tile = new EPDLayoutView(picture->second, QString::fromStdString(capitalizedFirstLetter(layout.name)),
                                       index == selected, style, styleList_);
        // Sends the tile's mouse events through eventFilter(), which turns a click into a tap.
        tile->installEventFilter(this);
        tileIndices_.emplace_back(tile, index);
        styleItems_->addWidget(tile, 0, Qt::AlignLeft);
        return tile;
    };

    if (!layouts.empty())
        featured_ = makeTile(*layouts.front(), EPDLayoutView::Style::featured);
    // Depends on the number of layouts, not of tiles: with three layouts of which the second has
    // no picture, the heading stands above a single standard tile.
    if (layouts.size() >= 2) {
        stylesHeading_ = makeLabel(QString::fromStdString(L10n::text("Styles", "Styles", "")), QuivenFont::bold(13),
                                   styleList_);
        // 8 points more above the heading than between the tiles.
        stylesHeading_->setContentsMargins(0, 8, 0, 0);
        stylesHeading_->setObjectName("stylesHeading");
        QFont spaced = stylesHeading_->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        stylesHeading_->setFont(spaced);
        styleItems_->addWidget(stylesHeading_, 0, Qt::AlignLeft);
        for (size_t i = 1; i < layouts.size(); ++i)
            if (auto* tile = makeTile(*layouts[i], EPDLayoutView::Style::standard))
                standard_.emplace_back(tile);
    }
    // Takes up the spare height when the list is made as tall as the grid area, so the tiles stay
    // together at the top.
    styleItems_->addStretch(1);
    // The tiles can come after the grid area last reported its frame (with no grid of the device
    // readable, the area stays short and reports no more): the list grows to them now.
    fitStyleList();
}

// A tile that is not from the latest build is not found, and the tap does nothing.
void EPDView::tapTile(EPDLayoutView* tile)
{
    for (const auto& [shown, index] : tileIndices_)
        if (shown == tile) {
            (void)viewModel_->selectLayout(index, false);
            // The loop must end here: the selection can publish a new index, and
            // rebuildStyleList() then empties the very list being walked.
            return;
        }
}

// Acts on the release and not the press. Qt sends the release to the widget that was pressed even
// when the pointer has left it, so the position is checked: pressing a tile and letting go outside
// it selects nothing.
bool EPDView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* tile = qobject_cast<QWidget*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (tile && mouse->button() == Qt::LeftButton && tile->rect().contains(mouse->position().toPoint()))
            for (const auto& entry : tileIndices_)
                if (entry.first == tile) {
                    tapTile(entry.first);
                    // Reports the event as handled and leaves the loop, since the tap may have
                    // replaced the entries.
                    return true;
                }
    }
    return QWidget::eventFilter(watched, event);
}

// Packs a grid with its callbacks for one call of makeView() or updateView(). One callback saves
// the JSON an editor exports under the grid's ID, the other tells the model that the layout was
// edited.
EPDGridContainerViewRepresentable EPDView::representable(const std::shared_ptr<EPDGrid>& grid) const
{
    auto model = viewModel_;
    // The save callback must not keep a grid alive after the model has dropped it. If the grid is
    // gone when the JSON arrives, nothing is saved.
    std::weak_ptr<EPDGrid> weakGrid = grid;
    return EPDGridContainerViewRepresentable{
        model->epdLayoutService(), grid,
        [model, weakGrid](const EPDJSONValue& json) {
            auto exported = weakGrid.lock();
            if (exported)
                (void)model->save(exported->gridID, json);
        },
        [model] { model->markLayoutChanged(); }};
}

// Keeps the editors when the model publishes the grids already on screen, and otherwise replaces
// all cells.
void EPDView::rebuildGridCells()
{
    const auto grids = viewModel_->epdGrids();
    bool same = grids.size() == cells_.size();
    // Grids are compared by identity and order, not by content: the same objects in another order,
    // or equal copies of them, lead to a rebuild. So does an editor that has been destroyed, which
    // its guarded pointer shows as null.
    for (size_t i = 0; same && i < grids.size(); ++i)
        same = cells_[i].grid == grids[i] && cells_[i].editor;
    if (same) {
        // The same grids again: each editor only takes its grid anew.
        for (const auto& cell : cells_)
            representable(cell.grid).updateView(*cell.editor, false);
        // Leaves cellsLayoutIndex_ as it was, so it tells which layout was selected at the last
        // real rebuild.
        return;
    }

    clearLayout(gridLayout_);
    cells_.clear();
    const int perRow = int(columns_.size());
    for (size_t i = 0; i < grids.size(); ++i) {
        auto* cell = new QWidget(gridArea_);
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(0, 0, 0, 0);
        // The cell is passed as parent and the editor goes into the cell's own layout, so
        // editor->parentWidget() is the cell; the fade below relies on this.
        EPDGridContainerView* editor = representable(grids[i]).makeView(cell);
        editor->setFixedSize(editorWidth, editorHeight);
        stack->addWidget(editor, 0, Qt::AlignLeft);
        auto* caption = new QHBoxLayout;
        caption->setSpacing(2);
        auto* state = makeLabel(stateTitle(grids[i]->gridID), QuivenFont::bold(13), cell);
        QFont kerned = state->font();
        kerned.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        state->setFont(kerned);
        auto* word = makeLabel(QString::fromStdString(L10n::text("EPD_LABEL_TITLE", "Label", "")), QuivenFont::regular(13), cell);
        caption->addWidget(state, 0, Qt::AlignVCenter);
        caption->addWidget(word, 0, Qt::AlignVCenter);
        caption->addStretch(1);
        stack->addLayout(caption);
        // Fills the rows from left to right. With two columns, i = 3 goes to row 3 / 2 = 1 and
        // column 3 % 2 = 1, the second cell of the second row.
        gridLayout_->addWidget(cell, int(i) / perRow, int(i) % perRow, Qt::AlignHCenter | Qt::AlignTop);
        cells_.push_back(GridCell{grids[i], editor, state, word});
    }

    // Another layout: the new cells come in over the switch's time.
    const std::optional<int> index = viewModel_->selectedLayoutIndex();
    // New grids for the same index, such as after a reload, replace the cells without a fade. The
    // first cells do fade in when an index is selected, as the stored one starts out empty.
    const bool switched = index != cellsLayoutIndex_;
    cellsLayoutIndex_ = index;
    if (switched && layoutSwitchDuration_ > 0 && !cells_.empty()) {
        std::vector<QWidget*> shown;
        for (const auto& c : cells_) {
            // The whole cell is faded, so the captions come in together with the editor.
            shown.push_back(c.editor->parentWidget());
            // The cells must be transparent before the animation starts, or there would be no
            // change to run through.
            Animator::setAlphaValue(shown.back(), 0);
        }
        // The block refers to the local list, so it has to run before animate() returns.
        Animator::shared().animate(layoutSwitchDuration_, MediaTimingFunction::easeInEaseOut, true, [&] {
            for (QWidget* w : shown)
                Animator::shared().setAlphaValueAnimated(w, 1);
        });
    }
}

void EPDView::refreshActions()
{
    const auto& m = *viewModel_;
    progress_->setVisible(m.isUpdating());
    // The progress is a fraction, shown in whole percent and rounded to the nearest: 0.666 gives
    // 67, where cutting off would give 66.
    progressBar_->setValue(int(std::lround(m.writeProgress() * 100)));
    revert_->setEnabled(m.hasChanges());
    const auto index = m.selectedLayoutIndex();
    // A layout other than the first can be sent even without edits. With no changes, index 2
    // enables the button, while index 0 or no selection leaves it disabled.
    update_->setEnabled(m.hasChanges() || (index && *index != 0));
}

// Runs inside the area's resize and move events. The size has to be stored before fitStyleList()
// is called, which reads it from epdGridFrame_.
void EPDView::gridFrameReported(const EPDGridFrameKey::Value& frame)
{
    EPDGridFrameKey::reduce(reportedGridFrame_, frame);
    // With no frame reported the size falls back to zero, which also closes the action bar's
    // width.
    epdGridFrame_ = reportedGridFrame_ ? reportedGridFrame_->size() : QSize(0, 0);
    fitStyleList();
    actionBar_->setMaximumWidth(epdGridFrame_.width());
}

void EPDView::fitStyleList()
{
    // A short area (only its margins, when the layout has no grid) cuts none of the tiles off.
    const int area = epdGridFrame_.height();
    // The items' own heights: a tile just made is not shown yet, and a layout leaves out what is
    // not shown.
    int items = 0, count = 0;
    // The stretch at the end has no widget and is passed over.
    for (int i = 0; i < styleItems_->count(); ++i)
        if (QWidget* w = styleItems_->itemAt(i)->widget()) {
            items += w->sizeHint().height();
            ++count;
        }
    // Spacing lies only between items: three of 100 with a spacing of 12 need 300 + 2 * 12 = 324.
    // The lower bound of zero keeps an empty list from counting as -12.
    items += std::max(0, count - 1) * styleItems_->spacing();
    // With 324 needed, an area 400 high gives a list of 400, and an area of 32 gives 324.
    styleList_->setFixedHeight(std::max(area, items));
}

// Starts an export by updating the editors with the flag raised; the grids come back through the
// save callback that representable() makes.
void EPDView::updateDevice()
{
    // The loop below reads the flag, so the block that raises it has to have run by then.
    Animator::shared().animate(std::nullopt, std::nullopt, true, [this] { needExport_ = true; });
    // Every editor on screen hands its grid over in this one pass; the flag goes down after it.
    for (const auto& cell : cells_)
        if (cell.editor)
            representable(cell.grid).updateView(*cell.editor, needExport_);
    // The queued block can run after the screen is gone; the guarded pointer is then null and the
    // block does nothing.
    QPointer<EPDView> self(this);
    platform::dispatch::Queue::main().async([self] {
        if (self)
            self->needExport_ = false;
    });
}

// Spontaneous events come from the window system, as when a minimized window is restored, and
// don't count as showing the screen. The flag keeps a repeated show from registering the callback
// twice.
void EPDView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !callbackRegistered_) {
        callbackRegistered_ = true;
        viewModel_->addDriverCallback();
    }
}

// The counterpart of showEvent(): minimizing the window keeps the callback, while hiding the
// screen in the program, such as by changing tabs, removes it.
void EPDView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && callbackRegistered_) {
        // Lowered before the call, so each registration is matched by one removal and the
        // destructor finds nothing left to do.
        callbackRegistered_ = false;
        viewModel_->removeDriverCallback();
    }
}

}  // namespace quiven
