/*
 * Paints twelve ticks in a circle and fades them by how long ago each was the brightest. A timer
 * moves the phase on one tick every 80 ms, so a turn takes 960 ms, and each step asks for a
 * repaint. Stopping keeps the phase, so the next start goes on from the same tick.
 */
#include "ui/kit/SpinningProgressIndicator.h"

#include "ui/kit/PlatformColor.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace quiven::kit {

namespace {
constexpr int kTicks = 12;
constexpr int kIntervalMs = 80;
}  // namespace

SpinningProgressIndicator::SpinningProgressIndicator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SpinningProgressIndicator::startAnimation()
{
    animating_ = true;
    if (!timer_.isActive())
        timer_.start(kIntervalMs, this);
    update();
}

void SpinningProgressIndicator::stopAnimation()
{
    animating_ = false;
    timer_.stop();
    update();
}

void SpinningProgressIndicator::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    phase_ = (phase_ + 1) % kTicks;
    update();
}

void SpinningProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    if (side <= 0)
        return;
    painter.translate(width() / 2.0, height() / 2.0);
    const double outer = side / 2.0;
    const double inner = outer * 0.45;
    QColor colour = tint_.value_or(controlTextColor());
    for (int i = 0; i < kTicks; ++i) {
        // Steps since tick i was brightest; kTicks keeps it from going negative. At phase 2, tick
        // 0 has age 2 and opacity 0.83, while tick 3 has age 11 and is raised from 0.08 to 0.15.
        const int age = (phase_ - i + kTicks) % kTicks;
        colour.setAlphaF(animating_ ? std::max(0.15, 1.0 - age / double(kTicks)) : 0.35);
        QPen pen(colour, std::max(1.0, side / 9.0), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Tick 0 points up and the ticks run clockwise: tick 3 points right.
        const double a = 2 * M_PI * i / kTicks;
        painter.drawLine(QPointF(std::sin(a) * inner, -std::cos(a) * inner), QPointF(std::sin(a) * (outer - 1), -std::cos(a) * (outer - 1)));
    }
}

}  // namespace quiven::kit
