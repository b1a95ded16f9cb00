#include "ui/onboarding/URLRectangleImage.h"

#include "ui/kit/PlatformColor.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/onboarding/CoverImageLoader.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <utility>

namespace quiven {

std::optional<QUrl> URLRectangleImage::parse(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

URLRectangleImage::URLRectangleImage(std::optional<QString> urlString, int width, int height, QWidget* parent)
    : URLRectangleImage(parse(urlString), width, height, parent)
{
}

URLRectangleImage::URLRectangleImage(std::optional<QUrl> url, int width, int height, QWidget* parent)
    : QWidget(parent), url_(std::move(url))
{
    setObjectName("urlRectangleImage");
    setFixedSize(width, height);
    setAttribute(Qt::WA_TranslucentBackground);
    indicator_ = new kit::SpinningProgressIndicator(this);
    indicator_->setFixedSize(16, 16);
    indicator_->move((width - 16) / 2, (height - 16) / 2);
    indicator_->hide();
    phase_ = url_ ? Phase::loading : Phase::noAddress;
    if (phase_ == Phase::loading) {
        indicator_->show();
        indicator_->startAnimation();
    }
}

void URLRectangleImage::setUrlString(std::optional<QString> urlString) { setUrl(parse(urlString)); }

void URLRectangleImage::setUrl(std::optional<QUrl> url)
{
    url_ = std::move(url);
    ++generation_;
    image_ = QImage();
    phase_ = url_ ? Phase::loading : Phase::noAddress;
    indicator_->setVisible(phase_ == Phase::loading);
    if (phase_ == Phase::loading)
        indicator_->startAnimation();
    else
        indicator_->stopAnimation();
    started_ = false;
    if (isVisible())
        start();
    update();
}

bool URLRectangleImage::showsIndicator() const { return phase_ == Phase::loading && !indicator_->isHidden(); }

void URLRectangleImage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    start();
}

void URLRectangleImage::start()
{
    if (started_ || phase_ != Phase::loading || !url_)
        return;
    started_ = true;
    const int generation = generation_;
    CoverImageLoader::load(*url_, size() * devicePixelRatioF(), this, [this, generation](std::optional<QImage> image) {
        if (generation != generation_)
            return;
        indicator_->stopAnimation();
        indicator_->hide();
        if (image) {
            image_ = std::move(*image);
            phase_ = Phase::loaded;
        } else {
            phase_ = Phase::failed;
        }
        update();
    });
}

void URLRectangleImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    QPainterPath rounded;
    rounded.addRoundedRect(frame, cornerRadius_, cornerRadius_);
    QColor secondary = kit::secondaryLabelColor();
    if (phase_ != Phase::loaded || image_.isNull()) {
        secondary.setAlphaF(0.15);
        painter.fillPath(rounded, secondary);
        return;
    }
    // Fills the frame, its aspect kept: the overflow on the long side is cut off, centred.
    const QSizeF fill = QSizeF(image_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(frame.center().x() - fill.width() / 2, frame.center().y() - fill.height() / 2, fill.width(),
                        fill.height());
    painter.save();
    painter.setClipPath(rounded);
    painter.drawImage(target, image_);
    painter.restore();
    // The border inside the rounded edge.
    QColor border = kit::secondaryLabelColor();
    border.setAlphaF(border.alphaF() * 0.3);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
}

}  // namespace quiven
