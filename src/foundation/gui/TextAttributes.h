// The attributes of a run of styled text: font, colour, paragraph style and link.
#pragma once

#include "foundation/gui/QuivenFont.h"

#include <QtCore/QString>

#include <optional>

namespace quiven {

enum class TextAlignment { natural, left, center };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    double firstLineHeadIndent = 0;  // points from the leading edge, first line
    double headIndent = 0;           // points from the leading edge, following lines
    bool operator==(const ParagraphStyle&) const = default;
};

struct TextAttributes {
    std::optional<QuivenFont> font;
    bool systemTextColor = false;  // the platform's text colour, as the palette gives it
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<QString> link;   // the destination
};

}  // namespace quiven
