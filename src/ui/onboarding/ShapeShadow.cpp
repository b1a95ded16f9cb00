#include "ui/onboarding/ShapeShadow.h"

#include "ui/kit/FadeEffect.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quiven {

namespace {

// One pass of a running mean over each row and then each column of the alpha channel; three
// passes come close to a Gaussian blur.
void boxBlurAlpha(QImage& image, int radius)
{
    if (radius <= 0)
        return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(size_t(std::max(w, h)));
    const auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j)
                line[size_t(j)] = qAlpha(*at(i, j));
            int sum = 0;
            for (int j = -radius; j <= radius; ++j)
                sum += j >= 0 && j < length ? line[size_t(j)] : 0;
            for (int j = 0; j < length; ++j) {
                *at(i, j) = qPremultiply(qRgba(0, 0, 0, sum / (2 * radius + 1)));
                const int out = j - radius, in = j + radius + 1;
                sum += (in < length ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
            }
        }
    };
    const auto pixel = [&](int y, int x) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; };
    for (int round = 0; round < 3; ++round) {
        pass(h, w, pixel);
        pass(w, h, [&](int x, int y) { return pixel(y, x); });
    }
}

}  // namespace

ShapeShadow::ShapeShadow(QWidget* widget, Outline outline, QColor color, qreal blurRadius, QPointF offset)
    : QGraphicsEffect(widget),
      widget_(widget),
      outline_(std::move(outline)),
      color_(color),
      blurRadius_(blurRadius),
      offset_(offset)
{
    widget_->installEventFilter(this);
    makePicture();
}

QRectF ShapeShadow::boundingRectFor(const QRectF& rect) const
{
    return rect.united(rect.translated(offset_).adjusted(-blurRadius_, -blurRadius_, blurRadius_, blurRadius_));
}

bool ShapeShadow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget_ && (event->type() == QEvent::Resize || event->type() == QEvent::ScreenChangeInternal))
        makePicture();
    return false;
}

void ShapeShadow::makePicture()
{
    const QSizeF size = widget_->size();
    if (size.isEmpty()) {
        picture_ = QImage();
        return;
    }
    const qreal ratio = widget_->devicePixelRatioF();
    const QRectF area = QRectF(QPointF(0, 0), size).adjusted(-blurRadius_, -blurRadius_, blurRadius_, blurRadius_);
    QImage image((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.translate(-area.topLeft());
        p.fillPath(outline_(QRectF(QPointF(0, 0), size)), Qt::black);
    }
    // The blur spreads the edge over the radius: three passes of a third of it each.
    boxBlurAlpha(image, int(std::lround(blurRadius_ * ratio / 3.0)));
    // Tinted: the colour at the blurred coverage.
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color_);
    }
    tinted.setDevicePixelRatio(ratio);
    picture_ = tinted;
    update();
}

void ShapeShadow::draw(QPainter* painter)
{
    if (!picture_.isNull())
        painter->drawImage(QPointF(-blurRadius_, -blurRadius_) + offset_, picture_);
    painter->drawPixmap(QPoint(0, 0), kit::drawnAlone(*widget_, *painter));
}

}  // namespace quiven
