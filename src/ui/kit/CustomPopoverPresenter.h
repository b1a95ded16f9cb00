// Makes popover windows over the main window, keeps every one it made until closeAll(), and
// closes them all on request. Main thread only.
#pragma once

#include "ui/kit/ArrowPosition.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <vector>

namespace quiven {

class PopoverWindow;

class CustomPopoverPresenter : public QObject {
public:
    CustomPopoverPresenter() = default;
    // Made on first use, never released.
    static CustomPopoverPresenter& shared();

    // A new window attached to the main window (kit::setMainWindow), not yet shown or active;
    // none when there is no main window. The main window owns it; closeAll() releases it.
    PopoverWindow* presentPopover(bool canBecomeKey, bool canBecomeMain = true, bool hasArrow = true,
                                  ArrowPosition arrowPosition = ArrowPosition::top);
    // Closes the windows still shown, in the order they were presented, and releases them all.
    void closeAll();

    // Runs when one of its windows closes, unless that window's own didClose was replaced.
    const std::function<void()>& didClose() const { return didClose_; }
    void setDidClose(std::function<void()> didClose) { didClose_ = std::move(didClose); }

    const std::vector<QPointer<PopoverWindow>>& presentedUnknownWindows() const { return presented_; }

private:
    std::vector<QPointer<PopoverWindow>> presented_;
    std::function<void()> didClose_;
};

}  // namespace quiven
