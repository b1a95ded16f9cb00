/*
 * Makes popover windows on request, keeps weak pointers to them and tears them down together.
 * presentPopover() adds each window to presented_ and routes its closing to didClose_; closeAll()
 * takes that list over and empties it.
 */
#include "ui/kit/CustomPopoverPresenter.h"

#include "ui/kit/BackgroundDrag.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PopoverWindow.h"

#include <memory>

namespace quiven {

CustomPopoverPresenter& CustomPopoverPresenter::shared()
{
    static auto* presenter = new CustomPopoverPresenter;
    return *presenter;
}

PopoverWindow* CustomPopoverPresenter::presentPopover(bool canBecomeKey, bool canBecomeMain, bool hasArrow,
                                                      ArrowPosition arrowPosition)
{
    QWidget* main = kit::mainWindow();
    if (!main)
        return nullptr;
    auto* window = new PopoverWindow(canBecomeKey, canBecomeMain, hasArrow, arrowPosition);
    new kit::BackgroundDrag(window);
    QPointer<CustomPopoverPresenter> presenter(this);
    // Reads didClose_ when the window closes, so a handler set after presenting still runs.
    window->setDidClose([presenter] {
        if (presenter && presenter->didClose_)
            presenter->didClose_();
    });
    window->attachTo(main);
    presented_.emplace_back(window);
    return window;
}

void CustomPopoverPresenter::closeAll()
{
    std::vector<QPointer<PopoverWindow>> windows;
    // Emptied before closing, because close() can run didClose_: a handler that presents again
    // adds to the new list, not to the one being walked.
    windows.swap(presented_);
    for (const auto& window : windows) {
        if (window && window->isVisible())
            window->close();
    }
    for (const auto& window : windows) {
        if (window)
            window->deleteLater();
    }
}

}  // namespace quiven
