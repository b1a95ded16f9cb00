#include "ui/kit/FadeEffect.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <cmath>

namespace quiven::kit {

FadeEffect::FadeEffect(QWidget* widget) : QGraphicsOpacityEffect(widget), widget_(widget) {}

void drawWithSharedPainter(QWidget& widget, QPainter& painter)
{
    // While its effect draws, the widget paints as if it had none.
    QWidget::RenderFlags flags = QWidget::DrawChildren;
    if (widget.autoFillBackground())
        flags |= QWidget::DrawWindowBackground;
    widget.render(&painter, QPoint(), QRegion(), flags);
}

void FadeEffect::draw(QPainter* painter)
{
    const qreal shown = opacity();
    if (shown <= 0 || widget_->size().isEmpty())
        return;
    if (shown >= 1) {
        drawWithSharedPainter(*widget_, *painter);
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : widget_->devicePixelRatioF();
    QPixmap picture((QSizeF(widget_->size()) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter onPicture(&picture);
        drawWithSharedPainter(*widget_, onPicture);
    }
    painter->save();
    painter->setOpacity(painter->opacity() * shown);
    painter->drawPixmap(QPoint(0, 0), picture);
    painter->restore();
}

}  // namespace quiven::kit
