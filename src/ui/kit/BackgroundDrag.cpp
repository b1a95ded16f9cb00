/*
 * Filters the events of one window and turns a left-button drag on it into moves of the window. A
 * press starts the drag, moves follow it and a release ends it.
 */
#include "ui/kit/BackgroundDrag.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

namespace quiven::kit {

BackgroundDrag::BackgroundDrag(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

bool BackgroundDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    // Presses that a child handled never reach the window; the ones that do fell on its background.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        dragging_ = true;
        // The pointer's distance from the window's corner, kept for the whole drag: pressed at
        // (510, 320) with the window at (500, 300) it is (10, 20), so a pointer at (600, 400) puts
        // the window at (590, 380).
        grabOffset_ = mouse->globalPosition().toPoint() - window_->pos();
        return true;
    }
    case QEvent::MouseMove:
        if (!dragging_)
            return false;
        window_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - grabOffset_);
        return true;
    case QEvent::MouseButtonRelease:
        if (!dragging_)
            return false;
        dragging_ = false;
        return true;
    default:
        return false;
    }
}

}  // namespace quiven::kit
