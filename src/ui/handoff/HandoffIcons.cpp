/*
 * Paints the row pictures from named images and composes icon and badge as parent and child
 * widgets. The badge widget is made the first time it is asked for; after that setBadge just shows
 * or hides it.
 */
#include "ui/handoff/HandoffIcons.h"

#include "ui/kit/Image.h"

#include <QtGui/QPainter>

namespace quiven {

namespace {

// A named drawing into the rectangle; missing, a plain stand-in so the row keeps its shape.
void drawImage(QPainter& painter, const QString& name, const QRectF& target, const QColor& standIn)
{
    if (auto image = kit::Image::named(name)) {
        image->draw(painter, target, Qt::white);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(standIn);
    // The corner radius follows the size: a 54-point icon gets 10.8, the 27-point badge 5.4.
    painter.drawRoundedRect(target, target.width() / 5, target.height() / 5);
}

}  // namespace

AppIcon::AppIcon(QWidget* parent) : QWidget(parent) { setFixedSize(kSide, kSide); }

void AppIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawImage(painter, QStringLiteral("AppIcon"), QRectF(rect()), QColor(0x6a, 0x52, 0x90));
}

CautionIcon::CautionIcon(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    // Presses on the badge go through to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CautionIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawImage(painter, QStringLiteral("caution"), QRectF(rect()), QColor(0xf7, 0xc5, 0x31));
}

HandoffSessionPicture::HandoffSessionPicture(bool badge, QWidget* parent) : QWidget(parent)
{
    setFixedSize(AppIcon::kSide + kBadgeOffset, AppIcon::kSide);
    auto* icon = new AppIcon(this);
    icon->move(0, 0);
    setBadge(badge);
}

QRect HandoffSessionPicture::badgeRect()
{
    // x is 54 - 27 + 6 = 33 and y is 54 - 27 = 27, so the badge ends at 60 by 54, exactly the
    // picture's fixed size.
    return QRect(AppIcon::kSide - CautionIcon::kSide + kBadgeOffset, AppIcon::kSide - CautionIcon::kSide,
                 CautionIcon::kSide, CautionIcon::kSide);
}

void HandoffSessionPicture::setBadge(bool badge)
{
    if (badge && !caution_) {
        caution_ = new CautionIcon(this);
        caution_->setGeometry(badgeRect());
    }
    // The explicit show matters when the badge is added to a picture already on screen, where Qt
    // leaves a new child hidden.
    if (caution_)
        caution_->setVisible(badge);
}

}  // namespace quiven
