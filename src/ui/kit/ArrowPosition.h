// The edge of a popover's panel that carries its arrow.
#pragma once

namespace quiven {

enum class ArrowPosition { top = 0, bottom = 1 };

}  // namespace quiven
