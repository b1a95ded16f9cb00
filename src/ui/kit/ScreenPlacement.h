// Where a window goes on its screen: never outside the screen's available area. A frame larger
// than the area keeps its top left corner there, so that its title bar stays within reach.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>

namespace quiven::kit {

// The frame's top left corner once it is moved the least that puts it inside the area.
QPoint keptOnScreen(const QRect& frame, const QRect& available);

// The top left corner of a frame of that size centred on the area, kept on it as above.
QPoint centeredOnScreen(const QSize& frame, const QRect& available);

}  // namespace quiven::kit
