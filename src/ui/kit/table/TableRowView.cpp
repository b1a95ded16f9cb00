/*
 * Selection colours are read from the application palette at each call, so nothing is cached when
 * it changes. Cell and row selection share one fill, whose colour depends on isEmphasized().
 */
#include "ui/kit/table/TableRowView.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

namespace quiven {

QColor TableRowView::emphasizedSelectionColor() { return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight); }

// Taken from the active group as well, so it does not depend on the window's state.
QColor TableRowView::unemphasizedSelectionColor() { return QGuiApplication::palette().color(QPalette::Active, QPalette::Midlight); }

void TableRowView::drawSelection(QPainter& painter, const QRect& rect) const
{
    painter.fillRect(rect, isEmphasized() ? emphasizedSelectionColor() : unemphasizedSelectionColor());
}

void TableRowView::drawRowSelection(QPainter& painter, const QRect& rowRect) { drawSelection(painter, rowRect); }

}  // namespace quiven
