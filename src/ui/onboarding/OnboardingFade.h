// The opacity fades of the onboarding window's contents: a page that comes or goes, the waiting
// screen. The fade's effect goes when it ends, since the kit's buttons carry effects of their own
// that do not draw well inside another one; a widget faded out is hidden first, so it never
// shows again at full opacity on its way out.
#pragma once

#include <functional>

class QAbstractAnimation;
class QWidget;

namespace quiven {

// Fades the widget from one opacity to the other, ease-in-out over the milliseconds, then runs
// `done`. The animation belongs to the widget and deletes itself when it stops; a test may run
// it to its end at once with setCurrentTime(totalDuration()).
QAbstractAnimation* fadeWidget(QWidget* widget, double from, double to, int milliseconds,
                               std::function<void()> done = {});

}  // namespace quiven
