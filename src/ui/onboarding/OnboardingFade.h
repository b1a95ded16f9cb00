// The opacity fades of the onboarding window's contents: a page that comes or goes, the waiting
// screen, a row of a page's form. The fade's effect goes when it ends, since the kit's buttons
// carry effects of their own that do not draw well inside another one; a widget faded out is
// hidden first, so it never shows again at full opacity on its way out.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <functional>

class QAbstractAnimation;
class QWidget;

namespace quiven {

// Fades the widget from one opacity to the other, ease-in-out over the milliseconds, then runs
// `done`. The effects of the widgets inside it are off while it runs. The animation belongs to
// the widget and deletes itself when it stops; a test may run it to its end at once with
// setCurrentTime(totalDuration()).
QAbstractAnimation* fadeWidget(QWidget* widget, double from, double to, int milliseconds,
                               std::function<void()> done = {});

// Hides the widget at once, so that the layout gives its place away now, and fades a picture of
// it out where it stood, ease-in-out over the milliseconds; the picture takes no clicks and goes
// at the end. None when the widget is not on screen (it is only hidden then).
QAbstractAnimation* fadeOutInPlace(QWidget* widget, int milliseconds);

// The animations of the list still running, the list cleared of the others.
QList<QAbstractAnimation*> runningAnimations(QList<QPointer<QAbstractAnimation>>& animations);

}  // namespace quiven
