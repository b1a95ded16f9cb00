// How a table title or a cell's text is set in its rectangle: its horizontal alignment.
#pragma once

#include <Qt>

namespace quiven {

struct TableParagraphStyle {
    Qt::Alignment alignment = Qt::AlignLeft;
};

}  // namespace quiven
