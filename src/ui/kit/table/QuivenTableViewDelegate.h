// Told by a QuivenTableView of every double click, with the clicked row (-1 below the rows).
#pragma once

namespace quiven {

class QuivenTableView;

class QuivenTableViewDelegate {
public:
    virtual ~QuivenTableViewDelegate() = default;
    virtual void didDoubleClickRow(QuivenTableView& tableView, int row) = 0;
};

}  // namespace quiven
