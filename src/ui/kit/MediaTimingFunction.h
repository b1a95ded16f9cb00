// The named timing curves of animations, each a cubic Bézier from (0, 0) to (1, 1).
#pragma once

#include <QtCore/QEasingCurve>

namespace quiven {

enum class MediaTimingFunction { linear, easeIn, easeOut, easeInEaseOut, systemDefault };

// The curve through the function's two control points; ease-in-ease-out is (0.42, 0), (0.58, 1).
QEasingCurve easingCurve(MediaTimingFunction timing);

}  // namespace quiven
