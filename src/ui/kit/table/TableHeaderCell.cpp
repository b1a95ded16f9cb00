/*
 * Draws one column header into a given frame. draw() fills the background, derives the title
 * rectangle from the frame, and hands the frame or that rectangle to the border and interior
 * steps. The public insets, flags and alignment are read at each draw, while the title, font and
 * kerning are fixed at construction.
 */
#include "ui/kit/table/TableHeaderCell.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"

#include <QtGui/QPainter>

namespace quiven {

QColor TableHeaderCell::defaultBackgroundColor() { return QuivenColor(QuivenColor::Case::Eerie).qColor(); }

// Only the horizontal part of the paragraph alignment is kept, since drawInterior adds the
// vertical centring itself.
TableHeaderCell::TableHeaderCell(QString title, const QuivenFont& font, const TableParagraphStyle& paragraphStyle,
                                 bool drawsTrailingBorder, bool drawsBottomBorder, QColor headerBackgroundColor,
                                 bool smallLeading, double kern, double contentVerticalInset)
    : contentVerticalInset(contentVerticalInset), smallLeading(smallLeading), drawsTrailingBorder(drawsTrailingBorder),
      drawsBottomBorder(drawsBottomBorder), textAlignment(paragraphStyle.alignment & Qt::AlignHorizontal_Mask),
      headerBackgroundColor(headerBackgroundColor), title_(std::move(title)), titleFont_(kit::font(font))
{
    if (kern > 0) {
        // A 12 point font with a kern of 0.05 gets a letter spacing of 0.6; with a kern of 0 or
        // less, kerning_ stays empty.
        kerning_ = font.pointSize() * kern;
        titleFont_.setLetterSpacing(QFont::AbsoluteSpacing, *kerning_);
    }
}

TableHeaderCell::TableHeaderCell(QString title, const QuivenFont& font, bool drawsTrailingBorder, bool drawsBottomBorder,
                                 QColor headerBackgroundColor, bool smallLeading)
    : smallLeading(smallLeading), drawsTrailingBorder(drawsTrailingBorder), drawsBottomBorder(drawsBottomBorder),
      headerBackgroundColor(headerBackgroundColor), title_(std::move(title)), titleFont_(kit::font(font))
{
}

QRectF TableHeaderCell::titleRect(const QRectF& cellFrame) const
{
    // With the default insets, a frame 100 by 30 gives a title rectangle 18 high: 96 wide from 4
    // for a left title, 76 wide from 0 for a right one, and the full 100 for a centred one.
    QRectF content = cellFrame.adjusted(0, contentVerticalInset, 0, -contentVerticalInset);
    if (textAlignment & Qt::AlignLeft)
        content.setLeft(content.left() + leadingInset());
    else if (textAlignment & Qt::AlignRight)
        content.setWidth(content.width() - contentTrailingInset);
    return content;
}

void TableHeaderCell::draw(QPainter& painter, const QRectF& cellFrame, QWidget* controlView) const
{
    // The background comes first because it covers the whole frame and would hide the lines and
    // the title.
    painter.fillRect(cellFrame, headerBackgroundColor);
    drawBottomBorder(painter, cellFrame);
    const QRectF content = titleRect(cellFrame);
    drawTrailingBorder(painter, content);
    drawInterior(painter, content, controlView);
}

void TableHeaderCell::drawInterior(QPainter& painter, const QRectF& frame, QWidget*) const
{
    painter.save();
    painter.setFont(titleFont_);
    painter.setPen(kit::darkGrayColor());
    const QFontMetricsF metrics(titleFont_);
    const QString shown = metrics.elidedText(title_, Qt::ElideRight, frame.width());
    painter.drawText(frame, int(textAlignment | Qt::AlignVCenter), shown);
    painter.restore();
}

void TableHeaderCell::drawBottomBorder(QPainter& painter, const QRectF& frame) const
{
    // The bottom of a QRectF is its true edge, so a frame 30 high from 0 gets its line from 29 to
    // 30.
    if (drawsBottomBorder)
        painter.fillRect(QRectF(frame.left(), frame.bottom() - 1, frame.width(), 1), kit::separatorColor());
}

void TableHeaderCell::drawTrailingBorder(QPainter& painter, const QRectF& frame) const
{
    if (drawsTrailingBorder)
        painter.fillRect(QRectF(frame.right() - 1, frame.top(), 1, frame.height()), kit::separatorColor());
}

}  // namespace quiven
