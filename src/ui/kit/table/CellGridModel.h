// The grid behind a view-based table: only its shape (rows from the data source, one column per
// table column) and the columns' titles for a plain header. The cells are widgets, not data.
#pragma once

#include <QtCore/QAbstractTableModel>

namespace quiven {

class ViewBasedTableView;

class CellGridModel : public QAbstractTableModel {
public:
    explicit CellGridModel(ViewBasedTableView& table);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void reset(int rows);
    void insertColumn(int column);
    void removeColumn(int column);

private:
    ViewBasedTableView& table_;
    int rows_ = 0;
    int columns_ = 0;
};

}  // namespace quiven
