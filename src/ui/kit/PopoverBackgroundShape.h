// The outline of a popover: a rounded panel filling the rectangle, with an arrow 10 points tall
// standing out of its top or bottom edge at the middle. y grows downward.
#pragma once

#include "ui/kit/ArrowPosition.h"

#include <QtGui/QPainterPath>

namespace quiven {

class PopoverBackgroundShape {
public:
    static constexpr double arrowHeight = 10;

    explicit PopoverBackgroundShape(ArrowPosition arrowPosition) : arrowPosition(arrowPosition) {}

    QPainterPath path(const QRectF& rect) const;

    ArrowPosition arrowPosition;
    double cornerRadius = 10;
    double arrowWidth = 20;
};

}  // namespace quiven
