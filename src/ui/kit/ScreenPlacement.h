// Where a window goes on its screen: never outside the screen's available area. A frame larger
// than the area keeps its top left corner there, so that its title bar stays within reach. And
// how much room the area leaves a window, told again when that may have changed, for the windows
// that take the room there is where the screen is smaller than they are. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <functional>

class QWidget;

namespace quiven::kit {

// The frame's top left corner once it is moved the least that puts it inside the area.
QPoint keptOnScreen(const QRect& frame, const QRect& available);

// The top left corner of a frame of that size centred on the area, kept on it as above.
QPoint centeredOnScreen(const QSize& frame, const QRect& available);

// The room the available area of the window's screen (the primary screen before it has one)
// leaves the window inside its frame: the frame the window manager adds is known only once the
// window has been framed. Unbounded without any screen.
QSize roomOnScreen(const QWidget* window);

// Moves the shown window the least that puts its whole frame on its screen's available area.
void keepOnScreen(QWidget* window);

// Calls `fit` whenever the window is shown, moved, put on another screen or activated: the
// moments its room on the screen may have changed (the first frame the window manager gives it
// comes with a move or with its activation).
// Owned by the window.
class ScreenWatcher : public QObject {
public:
    ScreenWatcher(QWidget* window, std::function<void()> fit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> fit_;
};

}  // namespace quiven::kit
