// A colour swatch that runs its action when clicked while enabled.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>

namespace quiven {

// Setting the colour only repaints and never runs the action, so a cell can show a colour without
// setting off a click.
class ColorWell : public QWidget {
public:
    explicit ColorWell(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    // Replaces any earlier action; an empty one makes clicks do nothing. The sender passed is the
    // well itself.
    void setAction(std::function<void(QObject* sender)> action) { action_ = std::move(action); }

    QSize sizeHint() const override { return {44, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor color_ = Qt::white;
    std::function<void(QObject*)> action_;
};

}  // namespace quiven
