// The header cell of the application's tables: it fills its frame with its own background, draws
// optional 1 pt separator lines along its bottom and trailing side, and its title in the
// platform's dark grey inside insets (4 pt, or 2 with smallLeading, before a left title; 24 pt
// after a right title; contentVerticalInset above and below).
#pragma once

#include "foundation/gui/QuivenFont.h"
#include "ui/kit/table/TableParagraphStyle.h"

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <optional>

class QPainter;
class QWidget;

namespace quiven {

class TableHeaderCell {
public:
    // The title set with the font, the paragraph style's alignment and, for a kern above 0, a
    // letter spacing of the point size times kern.
    TableHeaderCell(QString title, const QuivenFont& font, const TableParagraphStyle& paragraphStyle, bool drawsTrailingBorder,
                    bool drawsBottomBorder = true, QColor headerBackgroundColor = defaultBackgroundColor(),
                    bool smallLeading = false, double kern = 0, double contentVerticalInset = 6);
    // A left-aligned plain title in the font.
    TableHeaderCell(QString title, const QuivenFont& font, bool drawsTrailingBorder, bool drawsBottomBorder,
                    QColor headerBackgroundColor, bool smallLeading);
    virtual ~TableHeaderCell() = default;

    double contentTrailingInset = 24;
    double contentVerticalInset = 6;
    bool smallLeading = false;
    bool drawsTrailingBorder = false;
    bool drawsBottomBorder = true;
    Qt::Alignment textAlignment = Qt::AlignLeft;
    QColor headerBackgroundColor;

    double leadingInset() const { return smallLeading ? 2 : 4; }

    const QString& title() const { return title_; }
    // The title's font, with its letter spacing when it has a kern.
    const QFont& titleFont() const { return titleFont_; }
    // The kerning in points; none without a kern above 0.
    std::optional<double> kerning() const { return kerning_; }

    // The rectangle the title is drawn in for a cell frame: the frame inset as above.
    QRectF titleRect(const QRectF& cellFrame) const;

    // Replaces the platform's header drawing entirely: background, bottom line, trailing line
    // (as high as the title rectangle) and the title.
    virtual void draw(QPainter& painter, const QRectF& cellFrame, QWidget* controlView) const;
    virtual void drawInterior(QPainter& painter, const QRectF& frame, QWidget* controlView) const;
    virtual void drawBottomBorder(QPainter& painter, const QRectF& frame) const;
    virtual void drawTrailingBorder(QPainter& painter, const QRectF& frame) const;

    static QColor defaultBackgroundColor();

private:
    QString title_;
    QFont titleFont_;
    std::optional<double> kerning_;
};

}  // namespace quiven
