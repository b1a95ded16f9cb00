/*
 * Switches between a child spinner and a ring painted here: setProgress shows and runs the spinner
 * while there is no fraction, otherwise hides and stops it so that paintEvent draws the ring.
 */
#include "ui/handoff/HandoffProgressIndicator.h"

#include "ui/kit/SpinningProgressIndicator.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace quiven {

HandoffProgressIndicator::HandoffProgressIndicator(QWidget* parent)
    : QWidget(parent), spinner_(new kit::SpinningProgressIndicator(this))
{
    setFixedSize(kSide, kSide);
    spinner_->setGeometry(rect());
    spinner_->startAnimation();
}

void HandoffProgressIndicator::setProgress(std::optional<double> progress)
{
    progress_ = progress;
    spinner_->setVisible(!progress_);
    if (progress_)
        spinner_->stopAnimation();
    else if (!spinner_->isAnimating())
        spinner_->startAnimation();
    update();
}

void HandoffProgressIndicator::paintEvent(QPaintEvent*)
{
    if (!progress_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the 2.5-wide pen, half of which falls outside the ring.
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(QColor(255, 255, 255, 60), 2.5));
    p.drawEllipse(ring);
    const double fraction = std::clamp(*progress_, 0.0, 1.0);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock: this starts at the
    // top and runs clockwise, 0.25 giving -1440.
    p.drawArc(ring, 90 * 16, -int(fraction * 360 * 16));
}

}  // namespace quiven
