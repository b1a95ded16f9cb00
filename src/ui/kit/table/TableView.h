// A table described as a value: its rows, columns, a few switches, an optional footer row and an
// optional double-click callback. A TableViewHost shows it; most fields are taken once, when the
// host is made (see TableViewHost).
#pragma once

#include "ui/kit/table/TableCellView.h"
#include "ui/kit/table/TableViewColumn.h"
#include "ui/kit/table/TableViewItem.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>

#include <functional>
#include <memory>
#include <vector>

namespace quiven {

struct TableView {
    bool allowsSelection = false;          // selected rows drawn highlighted and emphasised
    bool allowsMultipleSelection = false;
    bool hasHeader = false;                // a 28 pt header, or none
    bool hasVerticalScroller = false;
    QColor headerBackgroundColor;          // of every column's header cell
    QPointer<TableCellView> footerRow;     // one row below the items; the table takes it
    std::vector<std::shared_ptr<TableViewItem>> items;
    std::vector<TableViewColumn> columns;
    std::function<void(int index)> onDoubleTap;  // the index in items of a double-clicked row
};

}  // namespace quiven
