#include "ui/kit/ScreenPlacement.h"

#include <algorithm>

namespace quiven::kit {

namespace {

// Within [low, low + room - size], or at low when the size exceeds the room.
int within(int at, int size, int low, int room) { return std::max(low, std::min(at, low + room - size)); }

}  // namespace

QPoint keptOnScreen(const QRect& frame, const QRect& available)
{
    return {within(frame.x(), frame.width(), available.x(), available.width()),
            within(frame.y(), frame.height(), available.y(), available.height())};
}

QPoint centeredOnScreen(const QSize& frame, const QRect& available)
{
    QRect centred(QPoint(0, 0), frame);
    centred.moveCenter(available.center());
    return keptOnScreen(centred, available);
}

}  // namespace quiven::kit
