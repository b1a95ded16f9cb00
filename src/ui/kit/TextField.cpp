/*
 * Draws a text broken into lines between words, centred vertically in the widget. displayedLines
 * works out the lines from the current text, font and width at each paint, so nothing is cached
 * that could go stale. Changes that affect the size hints also tell the layout.
 */
#include "ui/kit/TextField.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetrics>

#include <algorithm>

namespace quiven::kit {

TextField::TextField(QWidget* parent) : QWidget(parent)
{
    color_ = palette().color(QPalette::WindowText);
}

void TextField::setText(const QString& text)
{
    text_ = text;
    updateGeometry();
    update();
}

void TextField::setTextColor(const QColor& color)
{
    color_ = color;
    update();
}

void TextField::setMaximumNumberOfLines(int lines)
{
    // Zero means no limit, and negative counts are taken as zero.
    maxLines_ = std::max(lines, 0);
    updateGeometry();
    update();
}

void TextField::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QStringList TextField::displayedLines(int width) const
{
    // A negative width stands for the widget's own.
    if (width < 0)
        width = this->width();
    QStringList out;
    if (text_.trimmed().isEmpty() || width <= 0)
        return out;
    // Lines break between words only: a word (an address, a name with a hyphen) is never split,
    // and one wider than the line is cut at its tail on a line of its own.
    const QFontMetrics metrics(font());
    // Line breaks in the text count as plain spaces, and runs of blanks become one.
    const QStringList words = text_.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString line;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // With two lines allowed and "aa bb" already put out, a pending "cc" and the next word
        // "dd" become "cc dd", cut if too wide. With one line allowed, this takes the whole text
        // at the first word.
        if (maxLines_ > 0 && out.size() == maxLines_ - 1) {
            // The last allowed line takes the rest of the text, cut at its tail.
            const QStringList rest = (line.isEmpty() ? QStringList() : QStringList{line}) + words.mid(i);
            return out << metrics.elidedText(rest.join(QLatin1Char(' ')), Qt::ElideRight, width);
        }
        const QString longer = line.isEmpty() ? words[i] : line + QLatin1Char(' ') + words[i];
        // An empty line accepts a word of any width; otherwise an overlong word would put out an
        // empty line before it.
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
            line = longer;
            continue;
        }
        out << metrics.elidedText(line, Qt::ElideRight, width);
        line = words[i];
    }
    if (!line.isEmpty())
        out << metrics.elidedText(line, Qt::ElideRight, width);
    return out;
}

QSize TextField::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Wide enough for the text on a single line, but as high as the allowed lines, or one line
    // when there is no limit.
    return QSize(metrics.horizontalAdvance(text_) + 2, metrics.lineSpacing() * std::max(1, maxLines_));
}

QSize TextField::minimumSizeHint() const { return QSize(0, QFontMetrics(font()).lineSpacing()); }

void TextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    const QStringList lines = displayedLines();
    const int spacing = QFontMetrics(font()).lineSpacing();
    // Lines taller together than the widget start at its top, so the first stays visible.
    int y = std::max(0, (height() - spacing * int(lines.size())) / 2);
    for (const QString& line : lines) {
        painter.drawText(QRect(0, y, width(), spacing), int(alignment_ | Qt::AlignVCenter), line);
        y += spacing;
    }
}

void TextField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace quiven::kit
