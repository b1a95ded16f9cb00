/*
 * Keeps the look of one overlay rectangle and paints it in a fixed order: background, picture,
 * border. The setters for the look store a value and request a repaint, while setFrame() also
 * tells the scene when the size changes. Painting works in local coordinates from (0, 0), as the
 * item's position carries the origin.
 */
#include "ui/label/WidgetLayer.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace quiven {

WidgetLayer::WidgetLayer(QGraphicsItem* parent) : QGraphicsObject(parent) {}

void WidgetLayer::setFrame(const QRectF& frame)
{
    // The scene must hear of the change while boundingRect() still gives the old size, or its
    // index goes stale and old pixels may remain. A mere move needs only setPos().
    if (frame.size() != size_) {
        prepareGeometryChange();
        size_ = frame.size();
    }
    setPos(frame.topLeft());
}

void WidgetLayer::setBackgroundColor(const QColor& color)
{
    background_ = color;
    update();
}

void WidgetLayer::setBorderColor(const QColor& color)
{
    borderColor_ = color;
    update();
}

void WidgetLayer::setBorderWidth(qreal width)
{
    borderWidth_ = width;
    update();
}

void WidgetLayer::setCornerRadius(qreal radius)
{
    cornerRadius_ = radius;
    update();
}

void WidgetLayer::setContents(const QImage& image)
{
    contents_ = image;
    update();
}

void WidgetLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF b = bounds();
    if (b.isEmpty())
        return;
    if (background_.alpha() > 0) {
        painter->setRenderHint(QPainter::Antialiasing, cornerRadius_ > 0);
        painter->setPen(Qt::NoPen);
        painter->setBrush(background_);
        painter->drawRoundedRect(b, cornerRadius_, cornerRadius_);
    }
    if (!contents_.isNull()) {
        // The view counts y upward, a picture's rows downward: turned back so it stands upright.
        painter->save();
        // Maps y to height - y: at height 10 the picture's top row lands at y = 10, the upper
        // edge. The restore keeps the border out of this flip.
        painter->translate(0, b.height());
        painter->scale(1, -1);
        painter->drawImage(QRectF(0, 0, b.width(), b.height()), contents_);
        painter->restore();
    }
    if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
        // Inside the bounds, as the layer's own border is.
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(borderColor_, borderWidth_));
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half the width. Width 2 and radius
        // 2 give an inset of 1 and a path radius of 1, and the stroke's outer edge meets the
        // bounds.
        const qreal half = borderWidth_ / 2;
        const qreal radius = std::max<qreal>(0, cornerRadius_ - half);
        painter->drawRoundedRect(b.adjusted(half, half, -half, -half), radius, radius);
    }
}

}  // namespace quiven
