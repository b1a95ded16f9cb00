// The onboarding manager's window: shown as a sheet of a given window or as a free window in the
// middle of the screen, re-fitted after the flow moved, closed by the manager (also when the
// device being set up went away) or by the user; the application delegate's
// deviceSetupWindowOpen follows it.
#include "onboarding/OnboardingManager.h"

#include "shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "foundation/logger/Logger.h"
#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <utility>

namespace quiven {

namespace {

OnboardingManager::WindowFactory& windowFactory()
{
    static OnboardingManager::WindowFactory factory;
    return factory;
}

void setWindowOpen(bool open)
{
    if (AppDelegateBase* delegate = appDelegate())
        delegate->deviceSetupWindowOpen = open;
}

}  // namespace

void OnboardingManager::setWindowFactory(WindowFactory factory) { windowFactory() = std::move(factory); }

void OnboardingManager::present(QWidget* presentingWindow)
{
    if (window_) {
        setWindowOpen(true);
        if (presentingWindow && !window_->sheetParent())
            window_->beginSheet(presentingWindow);
        else
            window_->makeKeyAndOrderFront();
        return;
    }
    if (!windowFactory()) {
        Logger::shared().log("present: no onboarding window", LogCategory::onboarding);
        return;
    }
    setWindowOpen(true);
    didFinishCurrentPresentation = false;
    std::shared_ptr<OnboardingWindowHandle> made = windowFactory()(weak_from_this(), presentingWindow);
    if (!made) {
        Logger::shared().log("present: the onboarding window could not be made", LogCategory::onboarding);
        setWindowOpen(false);
        return;
    }
    window_ = made;
    if (presentingWindow) {
        made->beginSheet(presentingWindow);
    } else {
        made->center();
        made->makeKeyAndOrderFront();
    }
}

void OnboardingManager::dismissWindow()
{
    windowDidClose();
    if (std::shared_ptr<OnboardingWindowHandle> shown = std::exchange(window_, nullptr)) {
        // A sheet goes when its parent ends it; a free window's own close then finds the
        // presentation finished already.
        if (shown->sheetParent())
            shown->endSheet(1);
        else
            shown->close();
    }
    setWindowOpen(false);
}

void OnboardingManager::refreshPresentation()
{
    platform::dispatch::Queue::main().async([weak = std::weak_ptr<Anchor>(anchor_)] {
        auto anchor = weak.lock();
        if (anchor && anchor->manager->window_)
            anchor->manager->window_->scheduleResize(true);
    });
}

void OnboardingManager::closeIfDeviceRemoved()
{
    if (!window_ || !isDeviceSetupFlow())
        return;
    // The device goes and returns while a firmware update restarts it.
    if (firmware().isUpdateInProgress)
        return;
    const auto current = setupQueueDevice();
    if (!current)
        return;
    const std::vector<std::string> connected = dataSource_ ? dataSource_->connectedDevices() : std::vector<std::string>{};
    if (std::find(connected.begin(), connected.end(), current->fguid) == connected.end())
        dismissWindow();
}

void OnboardingManager::windowClosedItself(const OnboardingWindowHandle* closed)
{
    setWindowOpen(false);
    suppressCurrentDevice();
    windowDidClose();
    if (window_.get() == closed) {
        // The window's own close may still be on the stack: it is let go of on a later turn.
        platform::dispatch::Queue::main().async([held = std::exchange(window_, nullptr)] {});
    }
}

}  // namespace quiven
