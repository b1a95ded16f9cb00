// A label that wraps between words onto at most a given number of lines and cuts the last one
// at its tail with "…" when the text needs more; a word is never split.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace quiven::kit {

class TextField : public QWidget {
public:
    explicit TextField(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    QColor textColor() const { return color_; }
    void setTextColor(const QColor& color);
    int maximumNumberOfLines() const { return maxLines_; }
    // 0: as many lines as the text needs.
    void setMaximumNumberOfLines(int lines);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);

    // The lines as drawn at the given width (the current one by default).
    QStringList displayedLines(int width = -1) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    QColor color_;
    int maxLines_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace quiven::kit
