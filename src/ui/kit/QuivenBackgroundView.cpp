/*
 * Paints a named picture along the bottom edge and keeps one content widget centred above it. The
 * picture's box is worked out at each paint, while the content is placed only on a resize, so a
 * later change to its size limits shows at the next one.
 */
#include "ui/kit/QuivenBackgroundView.h"

#include "ui/kit/Image.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace quiven {

QuivenBackgroundView::QuivenBackgroundView(QWidget* content, QWidget* parent) : QWidget(parent), content_(content)
{
    if (content_)
        content_->setParent(this);
}

// A 1000 by 600 view gives a box of 785 by 229 at x 107, y 371.
QRect QuivenBackgroundView::backdropRect() const
{
    const int w = std::min(width(), maximumBackdropWidth);
    const int h = std::min(height(), maximumBackdropHeight);
    return QRect((width() - w) / 2, height() - h, w, h);
}

QSize QuivenBackgroundView::sizeHint() const { return content_ ? content_->sizeHint() : QWidget::sizeHint(); }

void QuivenBackgroundView::paintEvent(QPaintEvent*)
{
    auto image = kit::Image::named(QString::fromLatin1(backdropImageName));
    const QRect box = backdropRect();
    if (!image || box.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Rendering at device pixels keeps the picture sharp: 785 wide at ratio 1.5 asks for 1178.
    const qreal dpr = devicePixelRatioF();
    // Stretched to the box, its own proportions not kept.
    p.drawImage(QRectF(box), image->render(QSize(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr))), {}));
}

void QuivenBackgroundView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void QuivenBackgroundView::placeContent()
{
    if (!content_)
        return;
    // The minimum is applied last, so it wins when the view is smaller.
    QRect frame(QPoint(0, 0), size().boundedTo(content_->maximumSize()).expandedTo(content_->minimumSize()));
    frame.moveCenter(rect().center());
    content_->setGeometry(frame);
}

}  // namespace quiven
