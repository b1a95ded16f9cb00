// The header style of the portable model's setting panels: the label's text drawn in capitals
// (the text itself stays as given) in Clear Sans Medium at `size` points, with a letter spacing
// of a tenth of the size. It sets no colour: each panel colours its header.
#pragma once

class QLabel;

namespace quiven {

void allCapsHeader(QLabel& label, double size = 14);

}  // namespace quiven
