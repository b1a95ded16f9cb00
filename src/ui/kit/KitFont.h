// The kit's text font: the Clear Sans face of a QuivenFont at its size, else the system font at
// that size.
#pragma once

#include "foundation/gui/QuivenFont.h"

#include <QtGui/QFont>

namespace quiven::kit {

QFont font(const QuivenFont& face);

// The text styles the screens name, each one size and weight of the system font.
enum class TextStyle { title, headline, subheadline, body, caption };

struct TextStyleMetrics {
    double pointSize;
    QFont::Weight weight;
};

// title 22 regular, headline 13 semibold, subheadline 11 regular, body 13 regular, caption 10
// regular.
TextStyleMetrics textStyleMetrics(TextStyle style);
QFont font(TextStyle style);

}  // namespace quiven::kit
