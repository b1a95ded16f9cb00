/*
 * Lays out an icon and a title in a row, with a stretch after them that takes the spare width. The
 * icon is rendered from the named image at construction and again whenever the palette changes,
 * because its grey is baked into the pixmap.
 */
#include "ui/kit/SubHeadingRowView.h"

#include "ui/kit/Image.h"
#include "ui/kit/PlatformColor.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <cmath>

namespace quiven {

SubHeadingRowView::SubHeadingRowView(const QString& imageName, const QString& title, QWidget* parent)
    : QWidget(parent), imageName_(imageName), icon_(new QLabel), title_(new QLabel(title))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    icon_->setFixedSize(iconSide, iconSide);
    // Markup in a title is shown as typed, not interpreted.
    title_->setTextFormat(Qt::PlainText);
    QPalette gray = title_->palette();
    gray.setColor(QPalette::WindowText, kit::grayColor());
    title_->setPalette(gray);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    drawIcon();
}

void SubHeadingRowView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        drawIcon();
}

void SubHeadingRowView::drawIcon()
{
    auto image = kit::Image::named(imageName_);
    if (!image) {
        // The label keeps its fixed size without a picture, so the title does not shift.
        icon_->clear();
        return;
    }
    // Stretched to the square whatever the picture's own size; a template picture in grey.
    const qreal dpr = devicePixelRatioF();
    // Rounded up to whole device pixels: at a ratio of 1.5, 19.5 becomes 20.
    const int pixels = int(std::ceil(iconSide * dpr));
    QPixmap pixmap = QPixmap::fromImage(image->render(QSize(pixels, pixels), kit::grayColor()));
    pixmap.setDevicePixelRatio(dpr);
    icon_->setPixmap(pixmap);
}

}  // namespace quiven
