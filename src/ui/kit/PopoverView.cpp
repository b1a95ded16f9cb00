/*
 * Reacts to its own change of parent by finding the topmost widget above it and giving that widget
 * a grey child. The child then follows the window's size through an event filter, without further
 * help from the view.
 */
#include "ui/kit/PopoverView.h"

#include "ui/kit/PlatformColor.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>

namespace quiven {

namespace {

// Keeps the grey view as large as the window it lies in.
class WindowBackground : public QWidget {
public:
    explicit WindowBackground(QWidget* window) : QWidget(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, kit::popoverGray());
        setPalette(palette);
        setGeometry(window->rect());
        lower();
        show();
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The filter only watches: the window still handles its own events.
        return false;
    }
};

}  // namespace

PopoverView::PopoverView(QWidget* parent) : QWidget(parent) {}

bool PopoverView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToWindow();
    return handled;
}

void PopoverView::viewDidMoveToWindow()
{
    // Qt sends the parent change only to the reparented widget, so this is whichever widget is
    // topmost at that moment. A view without a parent is its own window.
    QWidget* window = this->window();
    if (!window || window == this)
        return;
    new WindowBackground(window);
}

}  // namespace quiven
