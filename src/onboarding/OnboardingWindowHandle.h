// What the onboarding manager needs of its window: the views make it (see
// OnboardingManager::setWindowFactory) and the manager shows, re-fits and closes it through this
// handle. The window holds the manager weakly; when it closes by itself (its close button, or
// close()) it calls OnboardingManager::windowClosedItself(). Main thread.
#pragma once

class QWidget;

namespace quiven {

class OnboardingWindowHandle {
public:
    virtual ~OnboardingWindowHandle() = default;
    // Shown as a sheet of the parent (window-modal), without a completion of its own.
    virtual void beginSheet(QWidget* parent) = 0;
    // The window it is a sheet of now; none for a free window or one not shown.
    virtual QWidget* sheetParent() const = 0;
    // The parent ends the sheet with the code; the window goes without its own close.
    virtual void endSheet(int returnCode) = 0;
    // Closes as the close button does (its own clean-up included).
    virtual void close() = 0;
    // In the middle of the screen.
    virtual void center() = 0;
    // Shown, key and in front of the other windows.
    virtual void makeKeyAndOrderFront() = 0;
    // Later on the main queue: lays the content out again and fits the window to it.
    virtual void scheduleResize(bool animated) = 0;
};

}  // namespace quiven
