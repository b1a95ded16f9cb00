#include "ui/kit/PopoverBackground.h"

#include "ui/kit/PopoverBackgroundShape.h"
#include "ui/kit/QuivenColor.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>

namespace quiven::kit {

PopoverBackground::PopoverBackground(ArrowPosition arrowPosition, QWidget* content, QWidget* parent)
    : QWidget(parent), arrowPosition_(arrowPosition), content_(content)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QuivenColor::popoverShadow().qColor());
    shadow->setBlurRadius(16);
    shadow->setOffset(8, 12);
    setGraphicsEffect(shadow);
}

void PopoverBackground::paintEvent(QPaintEvent*)
{
    if (!content_)
        return;
    // The content sits inside the padded panel, not beside this view: its rectangle is taken
    // through the window both share.
    const QPoint origin = mapFrom(window(), content_->mapTo(window(), QPoint(0, 0)));
    const QRectF panel(QPointF(origin), QSizeF(content_->size()));
    const QPainterPath outline = PopoverBackgroundShape(arrowPosition_).path(panel);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    p.fillPath(outline, QuivenColor::popoverBackground().qColor());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A one-point line centred on the outline.
    p.strokePath(outline, QPen(QuivenColor::popoverBorder().qColor(), 1));
}

}  // namespace quiven::kit
