#include "ui/kit/ViewController.h"

#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>

namespace quiven {

ViewController::ViewController(QWidget* parent) : QWidget(parent) {}

void ViewController::loadViewIfNeeded()
{
    if (loaded_)
        return;
    loaded_ = true;
    viewDidLoad();
}

void ViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the window system (restored, uncovered) is no new appearance.
    if (event->spontaneous())
        return;
    loadViewIfNeeded();
    viewWillAppear();
    viewDidAppear();
}

void ViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A window going away in the window system (minimised, covered) is no disappearance.
    if (event->spontaneous() || !loaded_)
        return;
    viewWillDisappear();
}

}  // namespace quiven
