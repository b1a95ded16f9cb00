// The onboarding window: 450 points wide, its height fitted to the onboarding view it holds
// (never below 600 unless its limit is lower, never above the presenting window's content or
// 0.85 of the screen's visible height, nor above the room that visible part leaves it inside its
// frame, the page scrolling above its buttons), kept whole on the screen, shown as a sheet of a
// window or as a free window, never resized by the user. The manager drives it through its handle; its own close (the close
// button, or close()) tells the manager. Main thread.
#pragma once

#include "onboarding/OnboardingWindowHandle.h"
#include "ui/kit/SheetWindow.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QVariantAnimation;

namespace quiven {

class OnboardingManager;
class OnboardingView;

class OnboardingWindow : public SheetWindow {
public:
    // The visible part of the screen the window is on; none while it is on none.
    using ScreenProvider = std::function<std::optional<QRect>(const QWidget* window)>;

    static constexpr int contentWidth = 450;
    static constexpr int initialHeight = 600;
    static constexpr double screenShare = 0.85;

    // Not shown yet. Fits itself now and once more on the next main-queue turn.
    OnboardingWindow(std::weak_ptr<OnboardingManager> model, QWidget* presentingWindow,
                     ScreenProvider screen = {});
    ~OnboardingWindow() override;

    // The manager's handle over this window; made once. The window tells the manager through it.
    std::shared_ptr<OnboardingWindowHandle> handle();

    std::weak_ptr<OnboardingManager> model() const { return model_; }
    QWidget* presentingWindow() const { return presentingWindow_; }
    OnboardingView* view() const { return view_; }
    bool isResizable() const { return false; }

    // Queued on the main queue; nothing if the window is gone by then.
    void scheduleResize(bool animated = true);
    // Lays the view out and fits the height now.
    void resizeToFitContent(bool animated);
    // The height rule over the view's fitting size (its width is not used).
    void applyFittingSize(QSizeF fittingSize, bool animated);
    int maximumContentHeight() const;
    // The number of animated re-fits started so far.
    int resizeAnimationCount() const { return resizeAnimations_; }
    QVariantAnimation* resizeAnimation() const { return animation_; }

    // The operations of the handle.
    void beginSheetOn(QWidget* parent);
    QWidget* currentSheetParent() const;
    void endSheetWith(int returnCode);
    void centerOnScreen();
    void makeKeyAndOrderFront();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    class Handle;
    void closedItself();
    void setContentHeight(int height);
    // The height again for the room on the screen, when that has changed, and the frame onto it.
    void fitToScreen();

    std::weak_ptr<OnboardingManager> model_;
    QPointer<QWidget> presentingWindow_;
    ScreenProvider screen_;
    OnboardingView* view_ = nullptr;
    std::weak_ptr<Handle> handle_;
    bool endingSheet_ = false;
    bool closed_ = false;
    int resizeAnimations_ = 0;
    // The view's height at the last fit, and whether a look at a new one is queued.
    int fittedHeight_ = -1;
    bool refitPending_ = false;
    // The screen's visible part and the window's frame at the last fit to the screen.
    std::pair<QRect, QSize> fittedRoom_;
    QVariantAnimation* animation_ = nullptr;
};

// Installs the factory of the onboarding window into OnboardingManager.
void installOnboardingWindowFactory();

}  // namespace quiven
