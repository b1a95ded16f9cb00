/*
 * Paints a header from its columns' header cells alone, leaving what lies behind visible. The
 * columns come from the table the header belongs to; without one, nothing is drawn.
 */
#include "ui/kit/table/TransparentTableHeaderView.h"

#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/ViewBasedTableView.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

namespace quiven {

TransparentTableHeaderView::TransparentTableHeaderView(QWidget* parent) : TableHeaderView(parent)
{
    // Header and viewport are separate widgets, so both must give up their background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
}

void TransparentTableHeaderView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // Clear drawn over what is there leaves it as it is.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(event->rect(), Qt::transparent);
    const ViewBasedTableView* table = tableView();
    if (!table)
        return;
    const auto& columns = table->tableColumns();
    // Both counts bound the loop, as the column list and the header's sections can briefly differ
    // while a column is being added.
    for (int i = 0; i < int(columns.size()) && i < count(); ++i) {
        if (isSectionHidden(i) || !columns[i]->headerCell())
            continue;
        // The section's position includes the horizontal scroll offset, and cells outside the
        // damaged area are skipped.
        const QRect section(sectionViewportPosition(i), 0, sectionSize(i), viewport()->height());
        if (section.intersects(event->rect()))
            columns[i]->headerCell()->draw(painter, QRectF(section), this);
    }
}

}  // namespace quiven
