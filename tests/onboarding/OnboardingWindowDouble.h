// Doubles around the onboarding manager: a window that records what the manager asks of it and
// closes as the real one does (its own close tells the manager), a manager delegate that counts
// the closes it hears of, and an application delegate whose deviceSetupWindowOpen the manager
// keeps.
#pragma once

#include "shell/AppDelegateBase.h"
#include "onboarding/OnboardingManager.h"
#include "onboarding/OnboardingManagerDelegate.h"
#include "onboarding/OnboardingWindowHandle.h"

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace onboarding_test {

// Windows to present on: the manager only hands them to its window, so any address will do.
inline QWidget* presentingWindow(int n)
{
    static char windows[4];
    return reinterpret_cast<QWidget*>(&windows[n]);
}

struct WindowDouble : quiven::OnboardingWindowHandle {
    explicit WindowDouble(std::weak_ptr<quiven::OnboardingManager> m, QWidget* presenting)
        : model(std::move(m)), presentingWindow(presenting) {}
    void beginSheet(QWidget* parent) override
    {
        calls.push_back("beginSheet");
        ++sheetsBegun;
        parentOfSheet = parent;
    }
    QWidget* sheetParent() const override { return parentOfSheet; }
    void endSheet(int code) override
    {
        calls.push_back("endSheet");
        endedWith.push_back(code);
        parentOfSheet = nullptr;
        shown = false;
    }
    // As the real window: it closes, then tells the manager, if it still exists.
    void close() override
    {
        calls.push_back("close");
        shown = false;
        parentOfSheet = nullptr;
        if (auto m = model.lock())
            m->windowClosedItself(this);
    }
    void center() override { calls.push_back("center"); }
    void makeKeyAndOrderFront() override
    {
        calls.push_back("keyAndFront");
        shown = true;
    }
    void scheduleResize(bool animated) override
    {
        calls.push_back("resize");
        resizedAnimated = animated;
        ++resizes;
    }

    std::weak_ptr<quiven::OnboardingManager> model;
    QWidget* presentingWindow = nullptr;
    QWidget* parentOfSheet = nullptr;
    std::vector<std::string> calls;
    std::vector<int> endedWith;
    int sheetsBegun = 0;
    int resizes = 0;
    bool resizedAnimated = false;
    bool shown = false;
};

// Every window the factory made, kept alive past the manager's hold as the window list would.
struct WindowsMade {
    std::vector<std::shared_ptr<WindowDouble>> windows;
    WindowDouble* last() const { return windows.empty() ? nullptr : windows.back().get(); }
    void install()
    {
        quiven::OnboardingManager::setWindowFactory(
            [this](std::weak_ptr<quiven::OnboardingManager> model, QWidget* presenting) {
                auto w = std::make_shared<WindowDouble>(std::move(model), presenting);
                windows.push_back(w);
                return w;
            });
    }
    static void uninstall() { quiven::OnboardingManager::setWindowFactory({}); }
};

struct DelegateDouble : quiven::OnboardingManagerDelegate {
    void onboardingWindowDidClose() override { ++closes; }
    int closes = 0;
};

struct AppDelegateDouble : quiven::AppDelegateBase {
    AppDelegateDouble() { quiven::installAppDelegate(this); }
    QAction* signOutInMenuItem() const override { return nullptr; }
    void updateSignOutInMenuItem() override {}
    void removeSuppressedSetupDevice(const std::string&) override {}
    TerminateReply applicationShouldTerminate() override { return TerminateReply::terminateNow; }
};

}  // namespace onboarding_test
