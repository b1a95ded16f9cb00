// Makes a subview fill its superview, now and whenever the superview is resized.
#pragma once

class QWidget;

namespace quiven {

void pinSubviewToEdges(QWidget& view, QWidget* subview);

}  // namespace quiven
