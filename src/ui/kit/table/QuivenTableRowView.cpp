/*
 * Paints the selection only when both the row's own switch and its highlight style allow it.
 */
#include "ui/kit/table/QuivenTableRowView.h"

namespace quiven {

void QuivenTableRowView::drawSelection(QPainter& painter, const QRect& rect) const
{
    if (highlightOnSelection_ && selectionHighlightStyle() != SelectionHighlightStyle::none)
        TableRowView::drawSelection(painter, rect);
}

}  // namespace quiven
