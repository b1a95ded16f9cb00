// A soft shadow under a widget of a known outline (a capsule, a rounded button), drawn as a
// picture made when the widget's size changes, and the widget drawn with the same painter, so a
// fade inside it or around it draws whole (see kit::FadeEffect).
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsEffect>

#include <functional>

class QWidget;

namespace quiven {

class ShapeShadow : public QGraphicsEffect {
public:
    // The outline of the widget's face for its rectangle.
    using Outline = std::function<QPainterPath(const QRectF&)>;

    ShapeShadow(QWidget* widget, Outline outline, QColor color, qreal blurRadius, QPointF offset);

    QColor color() const { return color_; }
    qreal blurRadius() const { return blurRadius_; }
    QPointF offset() const { return offset_; }
    // The shadow as drawn, in device pixels at the widget's scale, for the widget's size now.
    const QImage& picture() const { return picture_; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makePicture();

    QWidget* widget_;
    Outline outline_;
    QColor color_;
    qreal blurRadius_;
    QPointF offset_;
    QImage picture_;
};

}  // namespace quiven
