#include "ui/kit/table/DisablableScrollView.h"

#include <QtGui/QWheelEvent>

namespace quiven {

DisablableScrollView::DisablableScrollView(QWidget* parent) : QScrollArea(parent) {}

void DisablableScrollView::wheelEvent(QWheelEvent* event)
{
    if (scrollingEnabled_) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Ignored, the event goes up to the parent widget; without one it ends here.
    event->ignore();
}

}  // namespace quiven
