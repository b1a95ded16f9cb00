/*
 * Turns the options into Qt window flags, a size and a one-widget layout, then shows and closes
 * the window by its owner's rules. The constructor applies the options once; show() places and
 * activates the window. close() and closeEvent() share ownerCloses_ to tell the owner's close from
 * the user's.
 */
#include "ui/kit/CustomWindow.h"

#include "ui/kit/BackgroundDrag.h"
#include "ui/kit/ScreenPlacement.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace quiven {

namespace {

Qt::WindowFlags flagsFor(const CustomWindowOptions& options)
{
    const WindowStyleMask mask = options.styleMask;
    // WindowStyle::borderless is 0, so a window without a title bar is known by the missing titled
    // bit; the other style bits add no flags to it.
    if (!mask.testFlag(WindowStyle::titled))
        return Qt::Window | Qt::FramelessWindowHint;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (mask.testFlag(WindowStyle::closable))
        flags |= Qt::WindowCloseButtonHint;
    if (mask.testFlag(WindowStyle::miniaturizable))
        flags |= Qt::WindowMinimizeButtonHint;
    if (mask.testFlag(WindowStyle::resizable))
        flags |= Qt::WindowMaximizeButtonHint;
    if (options.level > 0)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

}  // namespace

CustomWindow::CustomWindow(const QString& title, QWidget* rootView, const CustomWindowOptions& options)
    : QWidget(nullptr, flagsFor(options)), title_(title), rootView_(rootView),
      closeButtonEnabled_(options.isCloseButtonEnabled)
{
    // flagsFor() returns early for an untitled window, so its level is applied here.
    if (!options.styleMask.testFlag(WindowStyle::titled) && options.level > 0)
        setWindowFlag(Qt::WindowStaysOnTopHint);
    const QSize size(int(std::lround(options.size.width())), int(std::lround(options.size.height())));
    if (options.styleMask.testFlag(WindowStyle::resizable))
        resize(size);
    else
        setFixedSize(size);
    // A hidden title bar shows no title text; the window keeps its title for its owner.
    setWindowTitle(options.hidesTitleBar ? QString() : title);
    setAttribute(Qt::WA_DeleteOnClose, options.isReleasedWhenClosed);
    if (options.isMovableByBackground)
        new kit::BackgroundDrag(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (rootView_)
        layout->addWidget(rootView_);
    if (options.centerOnScreen)
        center();
}

void CustomWindow::center()
{
    QScreen* screen = this->screen();
    if (!screen)
        return;
    move(kit::centeredOnScreen(frameGeometry().size(), screen->availableGeometry()));
}

void CustomWindow::show(bool center, bool makeKey, bool orderFrontRegardless)
{
    if (center)
        this->center();
    // Set before QWidget::show(), which reads it to decide whether showing activates the window.
    setAttribute(Qt::WA_ShowWithoutActivating, !makeKey);
    QWidget::show();
    // The frame is known only once the window is on screen.
    if (center)
        this->center();
    if (makeKey) {
        raise();
        activateWindow();
    }
    if (orderFrontRegardless)
        raise();
}

bool CustomWindow::close()
{
    // QWidget::close() is not virtual, so a call through a QWidget pointer does not raise this
    // flag. closeEvent() runs inside the call below, and WA_DeleteOnClose deletes by
    // deleteLater(), so the object still exists when the flag is cleared.
    ownerCloses_ = true;
    const bool closed = QWidget::close();
    ownerCloses_ = false;
    return closed;
}

void CustomWindow::closeEvent(QCloseEvent* event)
{
    // A close from the title bar arrives with ownerCloses_ false; ignoring the event keeps the
    // window open.
    if (!closeButtonEnabled_ && !ownerCloses_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace quiven
