/*
 * Paints a rounded swatch and runs the action on a left-button release.
 */
#include "ui/kit/table/ColorWell.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace quiven {

ColorWell::ColorWell(QWidget* parent) : QWidget(parent) {}

void ColorWell::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the outline inside the widget: 44 by 20 gives edges at 0.5 and
    // 43.5, 0.5 and 19.5.
    const QRectF well = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QColor(255, 255, 255, isEnabled() ? 90 : 40));
    painter.setBrush(color_);
    painter.drawRoundedRect(well, 3, 3);
}

void ColorWell::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the well cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_)
        action_(this);
}

}  // namespace quiven
