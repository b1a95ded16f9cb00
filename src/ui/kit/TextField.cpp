#include "ui/kit/TextField.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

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
    if (width < 0)
        width = this->width();
    QStringList out;
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (flat.isEmpty() || width <= 0)
        return out;
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (maxLines_ > 0 && out.size() == maxLines_ - 1) {
            // The last allowed line takes the rest of the text, cut at its tail.
            const QString rest = flat.mid(line.textStart());
            out << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

QSize TextField::sizeHint() const
{
    const QFontMetrics metrics(font());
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
