#include "onboarding/OnboardingManager.h"

#include "account/UserAccountManager.h"
#include "common/shell/AppDelegateBase.h"
#include "foundation/logger/Logger.h"
#include "onboarding/OnboardingManagerDelegate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <utility>

namespace quiven {

namespace {

OnboardingManager::WindowFactory& windowFactory()
{
    static OnboardingManager::WindowFactory factory;
    return factory;
}

void log(const std::string& message) { Logger::shared().log(message, LogCategory::onboarding); }

}  // namespace

void OnboardingManager::setWindowFactory(WindowFactory factory) { windowFactory() = std::move(factory); }

OnboardingManager::OnboardingManager(std::shared_ptr<DriverClient> dataSource,
                                     std::shared_ptr<UserAccountManager> userAccountManager,
                                     std::shared_ptr<ProvisioningService> provisioningService)
    : dataSource_(std::move(dataSource)),
      userAccountManager_(std::move(userAccountManager)),
      provisioningService_(std::move(provisioningService))
{
}

OnboardingManager::~OnboardingManager()
{
    // The window's close must not reach a manager that is going.
    ++presentation_;
    if (auto window = std::move(window_))
        window->close();
}

QCoro::Task<bool> OnboardingManager::startIfNeeded()
{
    auto self = shared_from_this();
    if (finished_ || !userAccountManager_)
        co_return false;
    const bool loggedIn = co_await userAccountManager_->isLoggedInAfterRestore();
    if (loggedIn)
        co_return false;
    start(OnboardingFlow(OnboardingFlow::FlowType::simpleAuthentication));
    co_return true;
}

QCoro::Task<bool> OnboardingManager::startDeviceSetupIfNeeded() { co_return false; }

void OnboardingManager::start(OnboardingFlow flow)
{
    if (flow.isEmpty()) {
        log("start: empty flow ignored");
        return;
    }
    finished_ = false;
    flow_ = std::move(flow);
}

void OnboardingManager::present(QWidget* parent)
{
    if (!flow_) {
        log("present: no flow");
        return;
    }
    if (window_) {
        log("present: the onboarding window is already shown");
        return;
    }
    if (!windowFactory()) {
        log("present: no onboarding window");
        return;
    }
    const uint64_t presentation = ++presentation_;
    std::weak_ptr<OnboardingManager> weak = weak_from_this();
    auto window = windowFactory()(*flow_, parent, [weak, presentation] {
        if (auto self = weak.lock())
            self->windowDidClose(presentation);
    });
    if (!window) {
        log("present: the onboarding window could not be made");
        return;
    }
    // A window that closed while it was being made has ended its presentation already.
    if (presentation_ != presentation)
        return;
    window_ = std::move(window);
    if (AppDelegateBase* delegate = appDelegate())
        delegate->deviceSetupWindowOpen = true;
}

void OnboardingManager::windowDidClose(uint64_t presentation)
{
    if (presentation != presentation_ || !window_)
        return;
    // Ends this presentation: a second close of the same window finds none.
    ++presentation_;
    // The window's own close handler may be on the stack: it goes on a later turn.
    if (auto* window = window_.release())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [window] { delete window; }, Qt::QueuedConnection);
    finished_ = true;
    if (AppDelegateBase* delegate = appDelegate())
        delegate->deviceSetupWindowOpen = false;
    if (delegate_)
        delegate_->onboardingDidFinish();
}

void OnboardingManager::restart()
{
    if (window_) {
        ++presentation_;
        auto window = std::move(window_);
        window->close();
        if (AppDelegateBase* delegate = appDelegate())
            delegate->deviceSetupWindowOpen = false;
    }
    flow_.reset();
    finished_ = false;
    suppressedSetupDevices.clear();
    if (userAccountManager_ && !userAccountManager_->isLoggedIn()) {
        start(OnboardingFlow(OnboardingFlow::FlowType::simpleAuthentication));
        present(nullptr);
    }
}

}  // namespace quiven
