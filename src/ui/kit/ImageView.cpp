/*
 * Paints the held image, if there is one, by handing it the widget's whole rectangle and the tint;
 * each setter stores its value and schedules a repaint.
 */
#include "ui/kit/ImageView.h"

#include "ui/kit/PlatformColor.h"

#include <QtGui/QPainter>

namespace quiven::kit {

ImageView::ImageView(QWidget* parent) : QWidget(parent), tint_(controlTextColor()) {}

void ImageView::setImage(std::optional<Image> image)
{
    image_ = std::move(image);
    update();
}

void ImageView::setContentTintColor(const QColor& tint)
{
    tint_ = tint;
    update();
}

void ImageView::paintEvent(QPaintEvent*)
{
    if (!image_)
        return;
    QPainter painter(this);
    image_->draw(painter, QRectF(rect()), tint_);
}

}  // namespace quiven::kit
