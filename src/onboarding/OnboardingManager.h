// The onboarding manager: decides which onboarding flow the user needs (sign-in, device set-up),
// keeps the flow it runs and shows it in the onboarding window. The window itself is the views'
// (src/ui/onboarding), which install the factory that makes it; without one nothing is shown.
// Main thread only.
#pragma once

#include "onboarding/OnboardingFlow.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QWidget;

namespace quiven {

class DriverClient;
class OnboardingManagerDelegate;
class ProvisioningService;
class UserAccountManager;

// One shown onboarding window; the manager closes it through this handle.
class OnboardingWindow {
public:
    virtual ~OnboardingWindow() = default;
    virtual void close() = 0;
};

class OnboardingManager : public std::enable_shared_from_this<OnboardingManager> {
public:
    // Makes and shows the window of the flow, as a sheet on the parent when there is one, else
    // centred; `didClose` is to be called when the window closes (by the user or by close()).
    using WindowFactory = std::function<std::unique_ptr<OnboardingWindow>(
        const OnboardingFlow& flow, QWidget* parent, std::function<void()> didClose)>;
    // Installed once by the views (or a test); none removes it.
    static void setWindowFactory(WindowFactory factory);

    OnboardingManager(std::shared_ptr<DriverClient> dataSource, std::shared_ptr<UserAccountManager> userAccountManager,
                      std::shared_ptr<ProvisioningService> provisioningService);
    ~OnboardingManager();
    OnboardingManager(const OnboardingManager&) = delete;
    OnboardingManager& operator=(const OnboardingManager&) = delete;

    // Held weakly.
    OnboardingManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(OnboardingManagerDelegate* delegate) { delegate_ = delegate; }

    // Starts the sign-in flow when nobody is signed in (after the stored account's restore) and
    // onboarding has not been finished since the last restart; true when the window must be shown.
    QCoro::Task<bool> startIfNeeded();
    // The device set-up flow: false until the set-up screens exist.
    QCoro::Task<bool> startDeviceSetupIfNeeded();
    // Resets the manager's state and makes the flow the current one; an empty flow is ignored.
    void start(OnboardingFlow flow);
    // Shows the current flow's window (see WindowFactory) and sets the application delegate's
    // deviceSetupWindowOpen; nothing without a flow, without a factory, or while one is shown.
    void present(QWidget* parent);
    // Closes a shown window, re-reads the sign-in state, clears the completion and the
    // suppressed devices, and presents the sign-in flow again (centred) when nobody is signed in.
    void restart();

    const std::optional<OnboardingFlow>& currentFlow() const { return flow_; }
    bool isPresenting() const { return window_ != nullptr; }
    bool isFinished() const { return finished_; }

    // GUIDs of the devices whose set-up is not offered.
    std::set<std::string> suppressedSetupDevices;

private:
    void windowDidClose(uint64_t presentation);

    std::shared_ptr<DriverClient> dataSource_;
    std::shared_ptr<UserAccountManager> userAccountManager_;
    std::shared_ptr<ProvisioningService> provisioningService_;
    OnboardingManagerDelegate* delegate_ = nullptr;
    std::optional<OnboardingFlow> flow_;
    std::unique_ptr<OnboardingWindow> window_;
    // Counts presentations, so that a late close of an earlier window ends nothing.
    uint64_t presentation_ = 0;
    bool finished_ = false;
};

}  // namespace quiven
