// One layer of the grid editor's overlay: a rectangle in its parent's coordinates with an
// optional picture, background, rounded border and name, drawn in a scene whose view turns the
// y axis upward (the label's lower left is the origin). Its pictures are drawn upright on such a
// view. Hidden, opacity and stacking are the scene item's own; sublayers are child items, drawn
// over this layer and not clipped to it. Main thread.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QGraphicsObject>

namespace quiven {

class WidgetLayer : public QGraphicsObject {
public:
    explicit WidgetLayer(QGraphicsItem* parent = nullptr);

    // Origin and size in the parent's coordinates; the bounds start at (0, 0).
    void setFrame(const QRectF& frame);
    QRectF frame() const { return QRectF(pos(), size_); }
    QRectF bounds() const { return QRectF(QPointF(0, 0), size_); }

    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);
    // Stretched over the bounds; a null image shows nothing.
    const QImage& contents() const { return contents_; }
    void setContents(const QImage& image);
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    QRectF boundingRect() const override { return bounds(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QSizeF size_{0, 0};
    QColor background_ = Qt::transparent;
    QColor borderColor_ = Qt::transparent;
    qreal borderWidth_ = 0;
    qreal cornerRadius_ = 0;
    QImage contents_;
    QString name_;
};

}  // namespace quiven
