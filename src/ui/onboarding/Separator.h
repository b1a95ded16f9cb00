// A thin line between parts of a view: 1 point across, as long as the space it is given.
#pragma once

#include "ui/kit/QuivenColor.h"

#include <QtWidgets/QWidget>

namespace quiven {

class Separator : public QWidget {
public:
    // Horizontal: 1 point high and as wide as offered; otherwise 1 point wide and as high as
    // offered. Rounded: corners of radius 1 point.
    Separator(bool horizontal, bool rounded, const QuivenColor& color = QuivenColor::separator(),
              QWidget* parent = nullptr);

    bool isHorizontal() const { return horizontal_; }
    bool isRounded() const { return rounded_; }
    QColor color() const { return color_; }
    qreal cornerRadius() const { return rounded_ ? 1.0 : 0.0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool horizontal_;
    bool rounded_;
    QColor color_;
};

}  // namespace quiven
