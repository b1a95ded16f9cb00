#include "ui/kit/table/TableViewHost.h"

#include "ui/kit/table/PinSubviewToEdges.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderView.h"
#include "ui/kit/table/TableViewCoordinator.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QScrollBar>

namespace quiven {

TableViewHost::TableViewHost(const TableView& view, QWidget* parent)
    : QWidget(parent), coordinator_(std::make_unique<TableViewCoordinator>(view)), table_(new QuivenTableView)
{
    table_->setBackgroundColor(Qt::transparent);
    table_->setAllowsMultipleSelection(view.allowsMultipleSelection);
    table_->setAllowsColumnReordering(false);
    table_->setColumnAutoresizingStyle(ViewBasedTableView::ColumnAutoresizingStyle::reverseSequential);
    pinSubviewToEdges(*this, table_);

    coordinator_->setTableView(table_);
    table_->setDelegate(coordinator_.get());
    table_->setAdditionalDelegate(coordinator_.get());
    table_->setDataSource(coordinator_.get());
    table_->setRowHeight(TableViewCoordinator::kRowHeight);

    buildColumns(view);
    if (view.hasHeader) {
        auto* header = new TableHeaderView;
        header->setHeight(kHeaderHeight);
        table_->setHeaderView(header);
        // The kit's header neither sorts nor selects; in a declarative table a click on the title
        // of a sortable column orders the rows by it, a second click the other way round.
        header->viewport()->installEventFilter(this);
    } else {
        table_->setHeaderView(nullptr);
    }
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollBarPolicy(view.hasVerticalScroller ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool TableViewHost::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the viewport's last events come while the table is being destroyed, when
    // it can no longer be asked for its header.
    if (event->type() != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    TableHeaderView* header = table_->headerView();
    if (header && watched == header->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int index = header->logicalIndexAt(mouse->position().toPoint());
        const auto& columns = table_->tableColumns();
        if (mouse->button() == Qt::LeftButton && index >= 0 && size_t(index) < columns.size()) {
            const QString& key = columns[size_t(index)]->identifier();
            const bool ascending = !(sortKey_ == key && sortAscending_);
            sortKey_ = key;
            sortAscending_ = ascending;
            coordinator_->sortBy(key, ascending);
        }
    }
    return QWidget::eventFilter(watched, event);
}

TableViewHost::~TableViewHost()
{
    // The table goes before the coordinator it calls.
    delete table_;
}

void TableViewHost::buildColumns(const TableView& view)
{
    while (!table_->tableColumns().empty())
        table_->removeTableColumn(table_->tableColumns().back().get());
    for (const TableViewColumn& description : view.columns) {
        auto column = std::make_unique<TableColumn>(description.key());
        column->setTitle(description.title());
        column->setHeaderCell(std::make_unique<TableHeaderCell>(description.title(), description.font, description.paragraphStyle,
                                                                description.drawsTrailingBorder, description.drawsBottomBorder,
                                                                view.headerBackgroundColor));
        column->setMinWidth(description.width);
        column->setWidth(description.width);
        column->setResizingMask(description.resizable ? TableColumn::autoresizingMask : TableColumn::userResizingMask);
        column->setHidden(description.hidden);
        table_->addTableColumn(std::move(column));
    }
}

void TableViewHost::update(const TableView& view)
{
    // The selection switch goes first, so that the rows a reload makes already follow it.
    coordinator_->setAllowsSelection(view.allowsSelection);
    coordinator_->setColumns(view.columns);
    coordinator_->setOriginalData(view.items);
    coordinator_->setFooterRow(view.footerRow);
}

}  // namespace quiven
