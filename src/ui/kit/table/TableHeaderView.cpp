/*
 * Connects Qt's header to the table's columns: for each section it looks up the column through the
 * parent table and lets that column's header cell paint. Sections without a column or header cell
 * fall back to Qt's own drawing.
 */
#include "ui/kit/table/TableHeaderView.h"

#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/ViewBasedTableView.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace quiven {

TableHeaderView::TableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setMinimumSectionSize(0);
}

// Looked up from the parent at each call, so it follows a change of parent and is null under any
// other kind of widget.
ViewBasedTableView* TableHeaderView::tableView() const { return dynamic_cast<ViewBasedTableView*>(parentWidget()); }

void TableHeaderView::setHeight(int height)
{
    height_ = height;
    updateGeometry();
}

QSize TableHeaderView::sizeHint() const
{
    QSize hint = QHeaderView::sizeHint();
    // Only the height is replaced; the width stays Qt's.
    if (height_ > 0)
        hint.setHeight(height_);
    return hint;
}

void TableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const ViewBasedTableView* table = tableView();
    // The section's logical index is used directly as the position in tableColumns(), so sections
    // and columns must keep the same order.
    const TableColumn* column = table && logicalIndex < int(table->tableColumns().size()) ? table->tableColumns()[logicalIndex].get() : nullptr;
    if (!column || !column->headerCell()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // Keeps a header cell's painter changes from reaching the next section.
    painter->save();
    column->headerCell()->draw(*painter, QRectF(rect), const_cast<TableHeaderView*>(this));
    painter->restore();
}

// The mouse is taken here and goes no further: not to the base header, not to the table.
void TableHeaderView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void TableHeaderView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void TableHeaderView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void TableHeaderView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace quiven
