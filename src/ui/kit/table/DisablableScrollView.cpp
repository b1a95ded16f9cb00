#include "ui/kit/table/DisablableScrollView.h"

#include "ui/kit/LayoutCheck.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QWheelEvent>

namespace quiven {

DisablableScrollView::DisablableScrollView(QWidget* parent) : QScrollArea(parent) { setScrollingEnabled(false); }

void DisablableScrollView::setScrollingEnabled(bool enabled)
{
    scrollingEnabled_ = enabled;
    // While it does not scroll, what lies beyond its edge is cut off, as the layout check knows.
    kit::setScrolls(this, enabled);
}

void DisablableScrollView::wheelEvent(QWheelEvent* event)
{
    if (scrollingEnabled_) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Up the parents until one takes it; without one it is dropped.
    const QPointF global = event->globalPosition();
    for (QWidget* next = parentWidget(); next; next = next->parentWidget()) {
        QWheelEvent passed(next->mapFromGlobal(global), global, event->pixelDelta(), event->angleDelta(), event->buttons(),
                           event->modifiers(), event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(next, &passed);
        if (passed.isAccepted()) {
            event->accept();
            return;
        }
    }
    event->ignore();
}

}  // namespace quiven
