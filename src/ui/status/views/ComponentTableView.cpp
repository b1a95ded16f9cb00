/*
 * Builds the table shared by the component tables and draws a highlight over part of a row. The
 * constructor nests the table in a scroll area, makes this object its data source and delegate,
 * and sizes the header from the title fonts. Clicks go out through itemClicked, which a subclass
 * overrides, and fault clicks from cells pass on to the delegate. A selection from outside comes
 * in through selectColumn, which leaves a column number on the row view; the row's next drawing
 * reads that number and clears it.
 */
#include "ui/status/views/ComponentTableView.h"

#include "ui/kit/PlatformColor.h"
#include "ui/kit/table/DisablableScrollView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderCell.h"
#include "ui/kit/table/TransparentTableHeaderView.h"
#include "ui/kit/table/ViewBasedTableView.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace quiven {

QColor ColumnHighlightRowView::highlightColor() { return TableRowView::emphasizedSelectionColor(); }

void ColumnHighlightRowView::drawRowSelection(QPainter& painter, const QRect& rowRect)
{
    if (clickedColumn == -1)
        return;
    // The division is done in floating point, so the parts fill the row without a gap. With two
    // parts, a row 601 wide and column 4, an SSD row view gets part 1 and paints 300.5 wide from
    // 300.5 past the left edge.
    const double part = rowRect.width() / double(parts_);
    const QRectF area(rowRect.left() + partOfColumn(clickedColumn) * part, rowRect.top(), part, rowRect.height());
    painter.fillRect(area, highlightColor());
    clickedColumn = -1;
}

namespace {

// A left title runs on into the next column rather than being cut: the columns after a table's
// title column have their titles centred or none, so the run-on meets no other text.
class RunOnTitleHeaderCell : public TableHeaderCell {
public:
    using TableHeaderCell::TableHeaderCell;

    // TextDontClip is what lets a long title pass the right edge of its frame. Saving and
    // restoring keeps this font and pen from reaching whatever is drawn next with the same
    // painter.
    void drawInterior(QPainter& painter, const QRectF& frame, QWidget*) const override
    {
        painter.save();
        painter.setFont(titleFont());
        painter.setPen(kit::darkGrayColor());
        painter.drawText(frame, int(textAlignment | Qt::AlignVCenter | Qt::TextDontClip), title());
        painter.restore();
    }
};

}  // namespace

ComponentTableView::ComponentTableView(const std::vector<ColumnStyle>& columns, double width, bool clickable, QWidget* parent)
    : QWidget(parent), tableView_(new ViewBasedTableView), scrollView_(new DisablableScrollView(this))
{
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(true);
    // The table is made without a parent and belongs to the scroll area from here on. This has to
    // come before the table's setAutoFillBackground(false) below, because setWidget switches that
    // fill on.
    scrollView_->setWidget(tableView_);
    // The scroll view draws no background: the tab's content area shows through.
    scrollView_->setAutoFillBackground(false);
    scrollView_->viewport()->setAutoFillBackground(false);
    // The scroll area has its content fill its background; this content is see-through.
    tableView_->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView_);

    // While this constructor runs, virtual calls reach this class's versions and not a subclass's,
    // so nothing here can count on a subclass's rows.
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setSelectionHighlightStyle(clickable ? TableRowView::SelectionHighlightStyle::regular
                                                      : TableRowView::SelectionHighlightStyle::none);
    // The action calls the virtual itemClicked at click time, so a subclass's override is reached.
    // Capturing this is fine because the table is a descendant of this widget and goes with it.
    if (clickable)
        tableView_->setAction([this] { itemClicked(); });
    else
        tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    auto* header = new TransparentTableHeaderView;
    tableView_->setHeaderView(header);
    header->setAutoFillBackground(false);
    header->viewport()->setAutoFillBackground(false);
    tableView_->setBackgroundColor(Qt::transparent);
    tableView_->setRowHeight(32);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its scroll bars are off, so the room a scroll area keeps for them (about 68 points high)
    // must not make the table taller than the panel it fills.
    tableView_->setMinimumSize(1, 1);
    for (const ColumnStyle& style : columns) {
        auto column = std::make_unique<TableColumn>(QString());
        column->setTitle(style.title);
        // Equal minimum and maximum widths together with noResizing hold the column at exactly the
        // given width.
        column->setMinWidth(width);
        column->setMaxWidth(width);
        column->setWidth(width);
        column->setResizingMask(TableColumn::noResizing);
        column->setHeaderCell(std::make_unique<RunOnTitleHeaderCell>(style.title, style.font, TableParagraphStyle{style.alignment},
                                                                      false, false, QColor(Qt::transparent), false, style.kern, style.inset));
        // Columns are appended in the order of the styles, so position i in the table matches
        // columns[i]. The height loop below and the positions from indexOf rest on that order.
        tableView_->addTableColumn(std::move(column));
    }
    // As high as the tallest title with its insets above and below.
    double titleHeight = 0;
    for (size_t i = 0; i < columns.size(); ++i)
        titleHeight = std::max(titleHeight, QFontMetrics(tableView_->tableColumns()[i]->headerCell()->titleFont()).height() +
                                                2 * columns[i].inset);
    // A title font 17 high with the default inset of 6 needs 17 + 12 = 29, and the 2 added here
    // make the header 31 high. Titles of different sizes share the height of the tallest.
    header->setHeight(int(std::ceil(titleHeight)) + 2);
}

void ComponentTableView::fitHeaderTo(int tableHeight)
{
    int titleHeight = 0;
    for (const auto& column : tableView_->tableColumns())
        titleHeight = std::max(titleHeight, QFontMetrics(column->headerCell()->titleFont()).height());
    // With 32 high rows and a table height of 60 the header gets 28. At a height of 40 only 8
    // would be left, so a title 17 high wins and the header gets 17.
    tableView_->headerView()->setHeight(std::max(titleHeight, tableHeight - int(tableView_->rowHeight())));
}

ComponentTableView::ColumnStyle ComponentTableView::titleColumn(QString title)
{
    // The kern of 0.1 at 14 points spaces the letters by 1.4 points; the inset keeps its default.
    return {std::move(title), QuivenFont::medium(14), Qt::AlignLeft, 0.1};
}

int ComponentTableView::indexOf(const TableColumn* column) const
{
    if (!column)
        return -1;
    // Columns are matched by address, so a column with an equal title from another table is not
    // found.
    const auto& columns = tableView_->tableColumns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].get() == column)
            return int(i);
    return -1;
}

void ComponentTableView::deselect() { tableView_->clearSelection(); }

void ComponentTableView::selectColumn(int row, int column, Qt::CheckState state)
{
    // The cast gives null both for a missing row view and for one of another kind, so either case
    // ends below without a change.
    auto* rowView = dynamic_cast<ColumnHighlightRowView*>(tableView_->rowView(row));
    // A state other than checked leaves the current selection alone; deselect is the way to clear
    // it.
    if (!rowView || state != Qt::Checked)
        return;
    rowView->clickedColumn = column;
    // The update only schedules a paint, so both the column mark and the row selection below are
    // in place when the row is drawn.
    tableView_->viewport()->update();
    tableView_->selectRow(row);
}

void ComponentTableView::reloadData() { tableView_->reloadData(); }

void ComponentTableView::componentFaultClicked(const std::vector<FaultInfo>& faults, const std::string& fguid)
{
    if (delegate)
        delegate->componentFaultClicked(faults, fguid);
}

// Has to agree with the setRowHeight in the constructor, since fitHeaderTo subtracts that row
// height from the table's.
double ComponentTableView::heightOfRow(ViewBasedTableView&, int) { return 32; }

}  // namespace quiven
