/*
 * Fills the rectangle of a selected cell through its row's record, and leaves it alone when there
 * is no record or the row draws its selection across its whole width.
 */
#include "ui/kit/table/RowSelectionPainter.h"

#include "ui/kit/table/TableRowView.h"
#include "ui/kit/table/ViewBasedTableView.h"

namespace quiven {

RowSelectionPainter::RowSelectionPainter(ViewBasedTableView& table) : QAbstractItemDelegate(&table), table_(table) {}

void RowSelectionPainter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!(option.state & QStyle::State_Selected))
        return;
    if (const TableRowView* row = table_.rowView(index.row()); row && !row->drawsSelectionAcrossRow())
        row->drawSelection(*painter, option.rect);
}

// An invalid size (-1 by -1), so no cell asks for room.
QSize RowSelectionPainter::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {}; }

}  // namespace quiven
