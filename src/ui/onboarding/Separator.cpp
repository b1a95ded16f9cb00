#include "ui/onboarding/Separator.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QSizePolicy>

namespace quiven {

Separator::Separator(bool horizontal, bool rounded, const QuivenColor& color, QWidget* parent)
    : QWidget(parent), horizontal_(horizontal), rounded_(rounded), color_(color.qColor())
{
    // Fixed across, taking all it is offered along.
    if (horizontal_)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize Separator::sizeHint() const { return QSize(1, 1); }

void Separator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, rounded_);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    const qreal radius = cornerRadius();
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

}  // namespace quiven
