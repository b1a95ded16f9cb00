/*
 * Shows real widgets as table cells on top of a QTableView, whose model supplies the grid of rows
 * and columns. Only rows in view have a record and cell views; layoutCells creates, places and
 * retires them after scrolling, resizing and reloads. Retired views with an identifier wait in a
 * pool for makeView, the others are deleted once no row shows them. Cells are stored by column
 * position, so the column list, the grid and the shown rows must change together.
 */
#include "ui/kit/table/ViewBasedTableView.h"

#include "ui/kit/FocusMark.h"
#include "ui/kit/table/CellGridModel.h"
#include "ui/kit/table/RowSelectionPainter.h"
#include "ui/kit/table/TableCellView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderView.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quiven {

ViewBasedTableView::ViewBasedTableView(QWidget* parent) : QTableView(parent), grid_(new CellGridModel(*this))
{
    // The grid becomes a child of the table and is destroyed with it.
    grid_->setParent(this);
    setModel(grid_);
    setItemDelegate(new RowSelectionPainter(*this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    // Tab goes on to the next control, as from any other one; the arrow keys move in the table.
    setTabKeyNavigation(false);
    kit::FocusMark::install(this);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    // The vertical header is hidden but still decides the row heights and positions. Its small
    // minimum lets low rows keep their height, and the fixed mode stops contents or the user from
    // changing it.
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(int(std::lround(rowHeight_)));
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(0);
    // Dragging a column edge must move the cell views along. While tileColumns runs this is
    // skipped, as it lays the cells out once at its end.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!tiling_)
            layoutCells();
    });
}

ViewBasedTableView::~ViewBasedTableView() = default;

void ViewBasedTableView::addTableColumn(std::unique_ptr<TableColumn> column)
{
    column->tableView_ = this;
    columns_.push_back(std::move(column));
    const int index = int(columns_.size()) - 1;
    // Shown rows get an empty slot, so that each row has as many cells as there are columns.
    for (auto& [row, shown] : shown_)
        shown.cells.resize(columns_.size());
    grid_->insertColumn(index);
    applyColumn(index);
    tileColumns();
    // The new column's cells come with the next reload, as the delegate is asked per row.
}

void ViewBasedTableView::moveColumn(int from, int to)
{
    const int count = int(columns_.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return;
    // The cells are indexed by column position and would be wrong after the move, so the shown
    // rows are retired and made again by layoutCells.
    for (auto& [row, shown] : shown_)
        giveBack(shown);
    shown_.clear();
    std::unique_ptr<TableColumn> column = std::move(columns_[size_t(from)]);
    columns_.erase(columns_.begin() + from);
    // The target is the index after removal: moving A from 0 to 2 in A, B, C first leaves B, C and
    // then gives B, C, A.
    columns_.insert(columns_.begin() + to, std::move(column));
    grid_->removeColumn(from);
    grid_->insertColumn(to);
    applyColumns();
    tileColumns();
    layoutCells();
}

void ViewBasedTableView::removeTableColumn(TableColumn* column)
{
    const auto it = std::find_if(columns_.begin(), columns_.end(), [column](const auto& c) { return c.get() == column; });
    if (it == columns_.end())
        return;
    const int index = int(it - columns_.begin());
    // The views go back while the column still exists; erasing it below destroys it, and the
    // caller's pointer with it. A column that is not in this table has already been turned away.
    for (auto& [row, shown] : shown_)
        giveBack(shown);
    shown_.clear();
    columns_.erase(it);
    grid_->removeColumn(index);
    applyColumns();
    layoutCells();
}

int ViewBasedTableView::columnIndex(const QString& identifier) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i]->identifier() == identifier)
            return int(i);
    return -1;
}

void ViewBasedTableView::setFixedColumnWidth(const QString& identifier, double width)
{
    const int index = columnIndex(identifier);
    if (index < 0)
        return;
    TableColumn& column = *columns_[index];
    column.setMaxWidth(width);
    column.setWidth(width);
    // The mask leaves out user resizing, so applyColumn fixes the section and the user cannot drag
    // it.
    column.setResizingMask(TableColumn::autoresizingMask);
}

void ViewBasedTableView::columnDidChange(const TableColumn& column)
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].get() == &column)
            applyColumn(int(i));
    horizontalHeader()->viewport()->update();
}

void ViewBasedTableView::applyColumn(int index)
{
    QHeaderView* header = horizontalHeader();
    // The column list can be ahead of the header, as in addTableColumn before the grid has its new
    // column; such a column is applied later.
    if (index >= header->count())
        return;
    const TableColumn& column = *columns_[index];
    header->setSectionResizeMode(index, column.resizingMask() & TableColumn::userResizingMask ? QHeaderView::Interactive
                                                                                              : QHeaderView::Fixed);
    header->resizeSection(index, int(std::lround(column.width())));
    header->setSectionHidden(index, column.isHidden());
}

void ViewBasedTableView::applyColumns()
{
    for (int i = 0; i < int(columns_.size()); ++i)
        applyColumn(i);
}

void ViewBasedTableView::setColumnAutoresizingStyle(ColumnAutoresizingStyle style)
{
    autoresizingStyle_ = style;
    tileColumns();
}

// Spreads the difference between the viewport's width and the visible columns' widths over the
// autoresizing columns, starting from the last. Each takes as much as its setWidth accepts, and
// the rest passes to the one before. With 300 available and 350 used, the last column is asked to
// lose 50; if it gives only 30, the next is asked for 20.
void ViewBasedTableView::tileColumns()
{
    if (autoresizingStyle_ == ColumnAutoresizingStyle::none || tiling_)
        return;
    double used = 0;
    for (const auto& column : columns_)
        if (!column->isHidden())
            used += column->width();
    double delta = viewport()->width() - used;
    // Changing a width can resize sections and lead back here; the flag stops that recursion and
    // the layout passes in between.
    tiling_ = true;
    for (auto it = columns_.rbegin(); it != columns_.rend() && std::abs(delta) >= 0.5; ++it) {
        TableColumn& column = **it;
        if (column.isHidden() || !(column.resizingMask() & TableColumn::autoresizingMask))
            continue;
        const double before = column.width();
        column.setWidth(before + delta);
        // The width is read back because the column may not have accepted all of it. A remainder
        // under half a unit ends the loop.
        delta -= column.width() - before;
    }
    tiling_ = false;
    layoutCells();
}

int ViewBasedTableView::numberOfRows() const { return grid_->rowCount(); }

std::vector<int> ViewBasedTableView::selectedRowIndexes() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model promises no order, so the rows are sorted for callers.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ViewBasedTableView::reloadData()
{
    // The selection is remembered by row number, not by item, and restored after the reset for
    // rows that still exist. With rows 2 and 5 selected and four rows afterwards, only row 2 stays
    // selected.
    const std::vector<int> selected = selectedRowIndexes();
    // Views return to the pool before the new rows are made, so that the delegate can reuse them.
    for (auto& [row, shown] : shown_)
        giveBack(shown);
    shown_.clear();
    grid_->reset(dataSource_ ? std::max(0, dataSource_->numberOfRows(*this)) : 0);
    // Widths and heights are applied before the layout, which reads its positions from the
    // headers.
    applyColumns();
    applyRowHeights();
    for (int row : selected)
        if (row < grid_->rowCount())
            selectionModel()->select(grid_->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    layoutCells();
}

void ViewBasedTableView::setRowHeight(double height)
{
    rowHeight_ = height;
    verticalHeader()->setDefaultSectionSize(int(std::lround(height)));
    // The default size serves a table without a delegate; with one, the delegate's height for each
    // row has the last word.
    applyRowHeights();
}

void ViewBasedTableView::applyRowHeights()
{
    if (!delegate_)
        return;
    QHeaderView* rows = verticalHeader();
    for (int row = 0; row < rows->count(); ++row) {
        const int height = int(std::lround(delegate_->heightOfRow(*this, row)));
        // Rows already at their height are left alone, which avoids needless resize work in the
        // header.
        if (rows->sectionSize(row) != height)
            rows->resizeSection(row, height);
    }
}

// Hands out the view most recently pooled under the identifier, or null when none is left. Entries
// whose view has been destroyed are dropped on the way. The view is also noted in vended_, so that
// showRow can tell when the delegate took it but returned another.
TableCellView* ViewBasedTableView::makeView(const QString& identifier)
{
    auto it = pool_.find(identifier);
    if (it == pool_.end())
        return nullptr;
    while (!it->second.empty()) {
        QPointer<TableCellView> view = it->second.back();
        it->second.pop_back();
        if (view) {
            vended_.push_back(view);
            return view;
        }
    }
    return nullptr;
}

// Null for a row out of view, since only shown rows have views, and for a cell left empty.
TableCellView* ViewBasedTableView::view(int column, int row) const
{
    const auto it = shown_.find(row);
    if (it == shown_.end() || column < 0 || column >= int(it->second.cells.size()))
        return nullptr;
    return it->second.cells[column];
}

TableRowView* ViewBasedTableView::rowView(int row) const
{
    const auto it = shown_.find(row);
    return it == shown_.end() ? nullptr : it->second.record.get();
}

void ViewBasedTableView::setHeaderView(TableHeaderView* header)
{
    // A QTableView always has a horizontal header, so the flag records whether it counts as one;
    // headerView relies on it.
    hasHeader_ = header != nullptr;
    if (!header) {
        horizontalHeader()->hide();
        updateGeometries();
        return;
    }
    setHorizontalHeader(header);
    header->setSectionsMovable(allowsColumnReordering());
    header->show();
    // The new header knows nothing of the columns' widths, resize modes and hidden states until
    // they are applied.
    applyColumns();
    // The constructor's connection belongs to the previous header, so the new one needs its own.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (!tiling_)
            layoutCells();
    });
}

TableHeaderView* ViewBasedTableView::headerView() const
{
    return hasHeader_ ? dynamic_cast<TableHeaderView*>(horizontalHeader()) : nullptr;
}

QColor ViewBasedTableView::backgroundColor() const { return viewport()->palette().color(QPalette::Base); }

void ViewBasedTableView::setBackgroundColor(const QColor& color)
{
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, color);
    viewport()->setPalette(p);
    // A fully transparent colour turns filling off, so that whatever lies behind the table shows
    // through.
    viewport()->setAutoFillBackground(color.alpha() > 0);
    viewport()->update();
}

bool ViewBasedTableView::allowsMultipleSelection() const { return selectionMode() == ExtendedSelection; }

void ViewBasedTableView::setAllowsMultipleSelection(bool allows) { setSelectionMode(allows ? ExtendedSelection : SingleSelection); }

bool ViewBasedTableView::allowsColumnReordering() const { return horizontalHeader()->sectionsMovable(); }

void ViewBasedTableView::setAllowsColumnReordering(bool allows) { horizontalHeader()->setSectionsMovable(allows); }

void ViewBasedTableView::initViewItemOption(QStyleOptionViewItem* option) const
{
    QTableView::initViewItemOption(option);
    // The style's own row panel would fill a selected row; the rows' records draw it instead.
    option->palette.setBrush(QPalette::Highlight, Qt::transparent);
}

void ViewBasedTableView::updateGeometries()
{
    QTableView::updateGeometries();
    layoutCells();
}

void ViewBasedTableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The base class has moved the contents by now, so the layout sees the new positions and can
    // swap rows that left for rows that came in.
    layoutCells();
}

bool ViewBasedTableView::viewportEvent(QEvent* event)
{
    // Columns are fitted to the new width before the base class handles the resize.
    if (event->type() == QEvent::Resize)
        tileColumns();
    return QTableView::viewportEvent(event);
}

void ViewBasedTableView::layoutCells()
{
    // Creating, reparenting and showing views can trigger another layout; the running pass must
    // not have its rows changed under it.
    if (layingOut_)
        return;
    layingOut_ = true;
    const int rows = grid_->rowCount();
    // A viewport without height has no row in view: the table has not been laid out yet, and
    // the views of every row made now would all go again at its first real layout.
    const int height = viewport()->height();
    // With rows 28 high, a viewport of 100 and a scroll offset of 14, rows 0 to 4 are in view.
    // With only three rows, rowAt gives -1 at the bottom and the last row, 2, is taken instead.
    // When nothing is in view, the pair -1 and -2 retires every shown row and creates none.
    int first = rows > 0 && height > 0 ? rowAt(0) : -1;
    int last = first < 0 ? -2 : rowAt(height - 1);
    if (first >= 0 && last < 0)
        last = rows - 1;
    // Rows out of view are retired first, so that their views are in the pool when the new rows
    // ask for them.
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (it->first < first || it->first > last) {
            giveBack(it->second);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = std::max(first, 0); row <= last; ++row)
        if (!shown_.count(row))
            showRow(row);
    // Rows that stayed are placed again too, since scrolling or a column change moves them.
    for (const auto& [row, shown] : shown_)
        placeRow(row, shown);
    // Only now is it known which of the retired views a row has taken up again.
    freeUnusedOrphans();
    layingOut_ = false;
}

// Makes the record and the cells of one row and enters them in shown_; placeRow gives them their
// geometry afterwards. A hidden column or a null from the delegate leaves its slot empty.
void ViewBasedTableView::showRow(int row)
{
    ShownRow shown;
    if (delegate_)
        shown.record = delegate_->rowViewForRow(*this, row);
    if (!shown.record)
        shown.record = std::make_unique<TableRowView>();
    // The focus is read here because focus events update only the rows shown at that moment.
    shown.record->setEmphasized(hasFocus());
    shown.record->setSelectionHighlightStyle(highlightStyle_);
    shown.cells.resize(columns_.size());
    for (size_t c = 0; delegate_ && c < columns_.size(); ++c) {
        if (columns_[c]->isHidden())
            continue;
        // Cleared for each column, so that the check below covers just the views taken for this
        // cell.
        vended_.clear();
        TableCellView* cell = delegate_->viewFor(*this, columns_[c].get(), row);
        // A pooled view taken but not used is not given back, as another class was wanted.
        for (const auto& taken : vended_)
            if (taken && taken != cell)
                orphans_.push_back(taken);
        vended_.clear();
        if (!cell)
            continue;
        if (cell->parentWidget() != viewport())
            cell->setParent(viewport());
        // A delegate may return a view it kept itself, such as a footer, while it still lies in
        // the pool from an earlier retirement. Left there, it could be handed to a second row.
        if (auto it = pool_.find(cell->identifier()); it != pool_.end())
            std::erase(it->second, QPointer<TableCellView>(cell));
        shown.cells[c] = cell;
    }
    shown_.emplace(row, std::move(shown));
}

// Positions the row's views. A view returned for several columns is placed once, over the union of
// their rectangles: a footer in columns of 100 and 50 becomes 150 wide.
void ViewBasedTableView::placeRow(int row, const ShownRow& shown)
{
    const int y = rowViewportPosition(row);
    const int height = rowHeight(row);
    std::vector<std::pair<TableCellView*, QRect>> placed;
    for (size_t c = 0; c < shown.cells.size(); ++c) {
        TableCellView* cell = shown.cells[c];
        if (!cell)
            continue;
        const QRect rect(columnViewportPosition(int(c)), y, columnWidth(int(c)), height);
        auto it = std::find_if(placed.begin(), placed.end(), [cell](const auto& p) { return p.first == cell; });
        if (it == placed.end())
            placed.emplace_back(cell, rect);
        else
            it->second = it->second.united(rect);
    }
    for (const auto& [cell, rect] : placed) {
        cell->setGeometry(rect);
        // Needed because retired views were hidden, and a widget given a new parent is hidden as
        // well.
        cell->show();
    }
}

// Hides the row's views and sorts them into the pool or, without an identifier, among the orphans.
// The caller still has to remove the row from shown_.
void ViewBasedTableView::giveBack(ShownRow& shown)
{
    for (const auto& cell : shown.cells) {
        if (!cell)
            continue;
        cell->hide();
        if (cell->identifier().isEmpty()) {
            // A view that spans several columns turns up once for each, so duplicates are checked
            // here and in the pool; a view pooled twice could serve two rows at once.
            if (std::find(orphans_.begin(), orphans_.end(), cell) == orphans_.end())
                orphans_.push_back(cell);
            continue;
        }
        auto& pooled = pool_[cell->identifier()];
        if (std::find(pooled.begin(), pooled.end(), cell) == pooled.end())
            pooled.push_back(cell);
    }
}

bool ViewBasedTableView::isShown(const TableCellView* view) const
{
    for (const auto& [row, shown] : shown_)
        for (const auto& cell : shown.cells)
            if (cell == view)
                return true;
    return false;
}

void ViewBasedTableView::freeUnusedOrphans()
{
    // An orphan may have been shown again in the same pass, as when a reload returns the same
    // footer. The others go by deleteLater, since one of them may still be handling an event.
    for (const auto& orphan : orphans_)
        if (orphan && !isShown(orphan))
            orphan->deleteLater();
    orphans_.clear();
}

// Draws selections that span the whole row after the normal painting. The cell views are child
// widgets and so appear above them.
void ViewBasedTableView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (columns_.empty())
        return;
    QPainter* painter = nullptr;
    std::optional<QPainter> owned;
    const auto selected = selectedRowIndexes();
    for (auto& [row, shown] : shown_) {
        if (!shown.record->drawsSelectionAcrossRow() || std::find(selected.begin(), selected.end(), row) == selected.end())
            continue;
        // The painter is created at the first row that needs it and reused for the rest.
        if (!painter)
            painter = &owned.emplace(viewport());
        const int left = columnViewportPosition(0);
        const int last = int(columns_.size()) - 1;
        // Columns of 100 and 60 starting at 0 give a right edge of 160; scrolling shifts both
        // edges alike.
        const int right = columnViewportPosition(last) + columnWidth(last);
        shown.record->drawRowSelection(*painter, QRect(left, rowViewportPosition(row), right - left, rowHeight(row)));
    }
}

void ViewBasedTableView::mousePressEvent(QMouseEvent* event)
{
    // The clicked cell is recorded before the base class and the action run, so that both can ask
    // for it. A click below the last row gives -1 for row and column.
    clickedRow_ = rowAt(int(event->position().y()));
    clickedColumn_ = clickedRow_ < 0 ? -1 : columnAt(int(event->position().x()));
    QTableView::mousePressEvent(event);
    if (action_)
        action_();
}

void ViewBasedTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    clickedRow_ = rowAt(int(event->position().y()));
    clickedColumn_ = clickedRow_ < 0 ? -1 : columnAt(int(event->position().x()));
    QTableView::mouseDoubleClickEvent(event);
    // Runs after the base class, with the clicked row already updated for this click.
    if (doubleAction_)
        doubleAction_();
}

// Reaches only rows in view; a row that appears later takes its state from the focus in showRow.
void ViewBasedTableView::setRowsEmphasized(bool emphasized)
{
    for (auto& [row, shown] : shown_)
        shown.record->setEmphasized(emphasized);
    viewport()->update();
}

void ViewBasedTableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    setRowsEmphasized(true);
}

void ViewBasedTableView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    setRowsEmphasized(false);
}

}  // namespace quiven
