// What a view-based table asks of its data source: how many rows it has.
#pragma once

namespace quiven {

class ViewBasedTableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRows(ViewBasedTableView& tableView) = 0;
};

}  // namespace quiven
