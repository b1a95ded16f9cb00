/*
 * Renders the widget into an off-screen picture with drawnAlone(), then lays that picture on at
 * the effect's opacity. A fully faded or empty widget is skipped before anything is rendered.
 */
#include "ui/kit/FadeEffect.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace quiven::kit {

FadeEffect::FadeEffect(QWidget* widget) : QGraphicsOpacityEffect(widget), widget_(widget) {}

QPixmap drawnAlone(QWidget& widget, const QPainter& painter)
{
    // The target's pixel ratio keeps the picture sharp: 100 by 40 points at ratio 2 gives 200 by
    // 80 pixels, still drawn as 100 by 40.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : widget.devicePixelRatioF();
    QPixmap picture((QSizeF(widget.size()) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QWidget::RenderFlags flags = QWidget::DrawChildren;
    // Only a widget that fills its own background asks for it; others stay transparent where they
    // paint nothing.
    if (widget.autoFillBackground())
        flags |= QWidget::DrawWindowBackground;
    // While its effect draws, the widget paints as if it had none; the effects of its children
    // share this painter.
    QPainter onPicture(&picture);
    widget.render(&onPicture, QPoint(), QRegion(), flags);
    return picture;
}

void FadeEffect::draw(QPainter* painter)
{
    const qreal shown = opacity();
    if (shown <= 0 || widget_->size().isEmpty())
        return;
    const QPixmap picture = drawnAlone(*widget_, *painter);
    painter->save();
    // Scales the opacity the painter already has: 0.5 on a painter at 0.5 draws at 0.25.
    painter->setOpacity(painter->opacity() * std::min<qreal>(shown, 1));
    painter->drawPixmap(QPoint(0, 0), picture);
    painter->restore();
}

}  // namespace quiven::kit
