#include "ui/status/views/ComponentTableView.h"

#include "ui/kit/table/DisablableScrollView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderCell.h"
#include "ui/kit/table/TransparentTableHeaderView.h"
#include "ui/kit/table/ViewBasedTableView.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace quiven {

QColor ColumnHighlightRowView::highlightColor() { return TableRowView::emphasizedSelectionColor(); }

void ColumnHighlightRowView::drawRowSelection(QPainter& painter, const QRect& rowRect)
{
    if (clickedColumn == -1)
        return;
    const double part = rowRect.width() / double(parts_);
    const QRectF area(rowRect.left() + partOfColumn(clickedColumn) * part, rowRect.top(), part, rowRect.height());
    painter.fillRect(area, highlightColor());
    clickedColumn = -1;
}

ComponentTableView::ComponentTableView(const std::vector<ColumnStyle>& columns, double width, bool clickable, QWidget* parent)
    : QWidget(parent), tableView_(new ViewBasedTableView), scrollView_(new DisablableScrollView(this))
{
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(true);
    scrollView_->setWidget(tableView_);
    // The scroll view draws no background: the tab's content area shows through.
    scrollView_->viewport()->setAutoFillBackground(false);
    scrollView_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView_);

    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setSelectionHighlightStyle(clickable ? TableRowView::SelectionHighlightStyle::regular
                                                      : TableRowView::SelectionHighlightStyle::none);
    if (clickable)
        tableView_->setAction([this] { itemClicked(); });
    else
        tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setHeaderView(new TransparentTableHeaderView);
    tableView_->setBackgroundColor(Qt::transparent);
    tableView_->setRowHeight(32);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const ColumnStyle& style : columns) {
        auto column = std::make_unique<TableColumn>(QString());
        column->setTitle(style.title);
        column->setMinWidth(width);
        column->setMaxWidth(width);
        column->setWidth(width);
        column->setResizingMask(TableColumn::noResizing);
        column->setHeaderCell(std::make_unique<TableHeaderCell>(style.title, style.font, ParagraphStyle{style.alignment},
                                                                 false, false, QColor(Qt::transparent), false, style.kern, 6));
        tableView_->addTableColumn(std::move(column));
    }
}

ComponentTableView::ColumnStyle ComponentTableView::titleColumn(QString title)
{
    return {std::move(title), QuivenFont::medium(14), Qt::AlignLeft, 0.1};
}

int ComponentTableView::indexOf(const TableColumn* column) const
{
    if (!column)
        return -1;
    const auto& columns = tableView_->tableColumns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].get() == column)
            return int(i);
    return -1;
}

void ComponentTableView::deselect() { tableView_->clearSelection(); }

void ComponentTableView::selectColumn(int row, int column, Qt::CheckState state)
{
    auto* rowView = dynamic_cast<ColumnHighlightRowView*>(tableView_->rowView(row));
    if (!rowView || state != Qt::Checked)
        return;
    rowView->clickedColumn = column;
    tableView_->viewport()->update();
    tableView_->selectRow(row);
}

void ComponentTableView::reloadData() { tableView_->reloadData(); }

void ComponentTableView::componentFaultClicked(const std::vector<FaultInfo>& faults, const std::string& fguid)
{
    if (delegate)
        delegate->componentFaultClicked(faults, fguid);
}

double ComponentTableView::heightOfRow(ViewBasedTableView&, int) { return 32; }

}  // namespace quiven
