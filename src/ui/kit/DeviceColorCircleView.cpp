/*
 * Paints the colours as one antialiased circle in the middle of the widget, however large it is
 * laid out. paintEvent() takes the reversed list from gradientColors(), so position 0, the top,
 * gets the last colour given. An empty list paints nothing.
 */
#include "ui/kit/DeviceColorCircleView.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

namespace quiven {

DeviceColorCircleView::DeviceColorCircleView(std::vector<QColor> colors, QWidget* parent)
    : QWidget(parent), colors_(std::move(colors))
{
    setMinimumSize(diameter, diameter);
}

std::vector<QColor> DeviceColorCircleView::gradientColors() const { return {colors_.rbegin(), colors_.rend()}; }

void DeviceColorCircleView::paintEvent(QPaintEvent*)
{
    const std::vector<QColor> stops = gradientColors();
    if (stops.empty())
        return;
    QRectF circle(0, 0, diameter, diameter);
    circle.moveCenter(QRectF(rect()).center());
    QLinearGradient gradient(circle.center().x(), circle.top(), circle.center().x(), circle.bottom());
    // A single colour would make the divisor below 0. With three colours the stops fall at 0, 0.5
    // and 1.
    if (stops.size() == 1) {
        gradient.setColorAt(0, stops.front());
    } else {
        for (size_t i = 0; i < stops.size(); ++i)
            gradient.setColorAt(double(i) / double(stops.size() - 1), stops[i]);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(circle);
}

}  // namespace quiven
