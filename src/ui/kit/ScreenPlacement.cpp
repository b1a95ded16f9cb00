#include "ui/kit/ScreenPlacement.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <utility>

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

QSize roomOnScreen(const QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    return screen->availableGeometry().size() - frame;
}

void keepOnScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen || !window->isVisible())
        return;
    const QRect frame = window->frameGeometry();
    const QPoint kept = keptOnScreen(frame, screen->availableGeometry());
    if (kept != frame.topLeft())
        window->move(kept);
}

ScreenWatcher::ScreenWatcher(QWidget* window, std::function<void()> fit) : QObject(window), fit_(std::move(fit))
{
    window->installEventFilter(this);
}

bool ScreenWatcher::eventFilter(QObject*, QEvent* event)
{
    const QEvent::Type type = event->type();
    // (A window placed before the window manager framed it may stay where it was, with no move
    // to tell its frame: the window manager's activation of the framed window tells it.)
    if (type == QEvent::Show || type == QEvent::Move || type == QEvent::ScreenChangeInternal || type == QEvent::WindowActivate)
        fit_();
    return false;
}

}  // namespace quiven::kit
