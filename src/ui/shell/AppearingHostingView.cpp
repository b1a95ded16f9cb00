/*
 * Routes explicit visibility calls and Qt's show, hide and reparent events into one check that
 * compares the current state with the last recorded one, so several events for the same change run
 * the callback only once.
 */
#include "ui/shell/AppearingHostingView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

namespace quiven::shell {

AppearingHostingView::AppearingHostingView(QWidget* rootView, QWidget* parent) : QWidget(parent), rootView_(rootView)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (rootView_)
        layout->addWidget(rootView_);
}

void AppearingHostingView::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    checkVisibility();
}

bool AppearingHostingView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        checkVisibility();
        break;
    default:
        break;
    }
    return handled;
}

void AppearingHostingView::checkVisibility()
{
    // Inside a window, with nothing on the way up to it hidden.
    QWidget* top = window();
    const bool visible = top != this && !isHidden() && isVisibleTo(top);
    if (visible == wasVisible_)
        return;
    // Stored before the callback runs, so a callback that shows or hides this view re-enters the
    // check with the state already up to date.
    wasVisible_ = visible;
    if (visible && didAppear)
        didAppear();
}

}  // namespace quiven::shell
