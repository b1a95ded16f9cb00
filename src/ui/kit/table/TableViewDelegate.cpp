/*
 * Supplies the defaults for a delegate that customises neither rows nor heights: no record of its
 * own, and the table's height.
 */
#include "ui/kit/table/TableViewDelegate.h"

#include "ui/kit/table/TableRowView.h"
#include "ui/kit/table/ViewBasedTableView.h"

namespace quiven {

std::unique_ptr<TableRowView> TableViewDelegate::rowViewForRow(ViewBasedTableView&, int) { return nullptr; }

double TableViewDelegate::heightOfRow(ViewBasedTableView& tableView, int) { return tableView.rowHeight(); }

}  // namespace quiven
