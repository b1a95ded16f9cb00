// The kit's text font: the Clear Sans face of a QuivenFont at its size, else the system font at
// that size.
#pragma once

#include "foundation/gui/QuivenFont.h"

#include <QtGui/QFont>

namespace quiven::kit {

QFont font(const QuivenFont& face);

}  // namespace quiven::kit
