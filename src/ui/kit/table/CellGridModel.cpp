/*
 * Gives Qt's views the table's shape and header titles. The counts change only between Qt's begin
 * and end calls, while titles are read from the table's own column list on each request.
 */
#include "ui/kit/table/CellGridModel.h"

#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/ViewBasedTableView.h"

namespace quiven {

CellGridModel::CellGridModel(ViewBasedTableView& table) : table_(table) {}

// A valid parent is a cell, and cells in a flat table have no children.
int CellGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int CellGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant CellGridModel::data(const QModelIndex&, int) const { return {}; }

QVariant CellGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The bound is the table's column list rather than columns_, so no title is looked up past its
    // end even if the two differ.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(table_.tableColumns().size()))
        return {};
    return table_.tableColumns()[section]->title();
}

void CellGridModel::reset(int rows)
{
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

void CellGridModel::insertColumn(int column)
{
    beginInsertColumns({}, column, column);
    ++columns_;
    endInsertColumns();
}

void CellGridModel::removeColumn(int column)
{
    beginRemoveColumns({}, column, column);
    --columns_;
    endRemoveColumns();
}

}  // namespace quiven
