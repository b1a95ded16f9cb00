// What a view-based table asks of its delegate for each row it shows: the row's record, its
// height and a cell view per column. A cell view the delegate returns becomes the table's; it
// may come from the table's reuse pool (ViewBasedTableView::makeView).
#pragma once

#include <memory>

namespace quiven {

class TableCellView;
class TableColumn;
class TableRowView;
class ViewBasedTableView;

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;

    // None: no view in that cell.
    virtual TableCellView* viewFor(ViewBasedTableView& tableView, TableColumn* column, int row) = 0;
    // None: the table's plain row record.
    virtual std::unique_ptr<TableRowView> rowViewForRow(ViewBasedTableView& tableView, int row);
    // The table's row height unless overridden.
    virtual double heightOfRow(ViewBasedTableView& tableView, int row);
};

}  // namespace quiven
