// Paints a view-based table's cells underneath their widgets: only the selection, as the record
// of the cell's row says.
#pragma once

#include <QtWidgets/QAbstractItemDelegate>

namespace quiven {

class ViewBasedTableView;

class RowSelectionPainter : public QAbstractItemDelegate {
public:
    explicit RowSelectionPainter(ViewBasedTableView& table);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ViewBasedTableView& table_;
};

}  // namespace quiven
