/*
 * Draws one tile of the logo editor and runs its callback on a click. The tile's variant decides
 * everything: the constructor connects the callback of whichever alternative it holds, and
 * paintEvent sends the same alternative to paintAction or paintImage. Both paint inside a 4-point
 * margin, while the whole widget stays clickable.
 */
#include "ui/label/LogoEditorButtonView.h"

#include "foundation/L10n.h"
#include "ui/label/EditorStyle.h"
#include "ui/kit/Image.h"
#include "ui/kit/PlatformColor.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPen>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace quiven {

using editor::semibold;

QString symbolName(LogoEditorActionType type)
{
    return type == LogoEditorActionType::addImage ? QStringLiteral("plus") : QStringLiteral("multiply");
}

QString title(LogoEditorActionType type)
{
    return type == LogoEditorActionType::addImage
               ? QString::fromStdString(L10n::text("EPD_LOGO_EDITOR_ADD", "Add", ""))
               : QString::fromStdString(L10n::text("EPD_LOGO_EDITOR_REMOVE", "Remove", ""));
}

LogoEditorButtonView::LogoEditorButtonView(LogoEditorButtonType buttonType, QWidget* parent)
    : QAbstractButton(parent), buttonType_(std::move(buttonType))
{
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, for instance in a text field of the same
    // editor.
    setFocusPolicy(Qt::NoFocus);
    // Both alternatives have a member called action, so one generic visitor serves them. The
    // callback is copied into the connection, and an empty one makes the click do nothing.
    std::visit([this](const auto& kind) { connect(this, &QAbstractButton::clicked, this, [run = kind.action] {
                   if (run)
                       run();
               }); },
               buttonType_.value);
}

void LogoEditorButtonView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto* action = std::get_if<LogoEditorButtonType::Action>(&buttonType_.value))
        paintAction(painter, *action);
    else if (const auto* image = std::get_if<LogoEditorButtonType::Image>(&buttonType_.value))
        paintImage(painter, *image);
}

void LogoEditorButtonView::paintAction(QPainter& painter, const LogoEditorButtonType::Action& action)
{
    // A 32-point circle over the title, the pair centred in the padded tile.
    const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
    const QFont titleFont = semibold(10);
    const QFontMetricsF metrics(titleFont);
    // Circle, gap and title as one block. In a tile 72 high the inner height is 64; with a title
    // line of 12 the block is 48, so it starts 8 below the margin, at y 12.
    const double stackHeight = 32 + 4 + metrics.height();
    const double top = inner.top() + (inner.height() - stackHeight) / 2;
    const QRectF circle(inner.center().x() - 16, top, 32, 32);
    QColor fill = kit::grayColor();
    fill.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    QColor outline = kit::grayColor();
    outline.setAlphaF(0.35);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the one-point outline stays inside the filled disc instead
    // of straddling its edge.
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    // Without a symbol the circle and title are still drawn, so the tile stays recognisable.
    if (auto symbol = kit::Image::systemSymbol(symbolName(action.type))) {
        // An 18-point symbol, as large as the text face.
        const QRectF glyph(circle.center().x() - 9, circle.center().y() - 9, 18, 18);
        symbol->draw(painter, glyph, kit::textColor());
    }
    painter.setFont(titleFont);
    painter.setPen(kit::secondaryLabelColor());
    // The title gets the tile's full inner width, not the circle's, so longer translations have
    // room and stay centred.
    painter.drawText(QRectF(inner.left(), circle.bottom() + 4, inner.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     title(action.type));
}

void LogoEditorButtonView::paintImage(QPainter& painter, const LogoEditorButtonType::Image& image)
{
    // An unknown name leaves the tile blank, though a click still runs its callback.
    if (auto picture = kit::Image::named(image.name))
        picture->draw(painter, QRectF(rect()).adjusted(4, 4, -4, -4), kit::textColor());
}

}  // namespace quiven
