/*
 * Each setter stores its value first and then reports through changed(), so the table reads the
 * new state; a column without a table just keeps it.
 */
#include "ui/kit/table/TableColumn.h"

#include "ui/kit/table/ViewBasedTableView.h"

#include <algorithm>

namespace quiven {

TableColumn::TableColumn(QString identifier) : identifier_(std::move(identifier)) {}

void TableColumn::changed()
{
    if (tableView_)
        tableView_->columnDidChange(*this);
}

void TableColumn::setTitle(const QString& title)
{
    title_ = title;
    changed();
}

void TableColumn::setWidth(double width)
{
    // The upper bound is raised to the minimum because std::clamp needs ordered bounds: with
    // minimum 50 and maximum 30, the width becomes 50.
    width_ = std::clamp(width, minWidth_, std::max(minWidth_, maxWidth_));
    changed();
}

void TableColumn::setMinWidth(double width)
{
    minWidth_ = width;
    if (width_ < minWidth_)
        width_ = minWidth_;
    changed();
}

void TableColumn::setMaxWidth(double width)
{
    maxWidth_ = width;
    // The minimum wins over a smaller maximum here too.
    if (width_ > maxWidth_)
        width_ = std::max(minWidth_, maxWidth_);
    changed();
}

void TableColumn::setResizingMask(int mask)
{
    resizingMask_ = mask;
    changed();
}

void TableColumn::setHidden(bool hidden)
{
    hidden_ = hidden;
    changed();
}

void TableColumn::setHeaderCell(std::unique_ptr<TableHeaderCell> cell)
{
    headerCell_ = std::move(cell);
    changed();
}

}  // namespace quiven
