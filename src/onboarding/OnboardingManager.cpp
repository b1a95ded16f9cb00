#include "onboarding/OnboardingManager.h"

#include "account/UserAccountManager.h"
#include "common/shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "foundation/logger/Logger.h"
#include "onboarding/OnboardingManagerDelegate.h"
#include "onboarding/UUIDText.h"
#include "onboarding/WipedText.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/TimeSource.h"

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

std::string OnboardingManager::firmwareProgressText(FirmwareUpdateProgress progress)
{
    switch (progress) {
    case FirmwareUpdateProgress::downloading:
        return L10n::text("ONBOARDING_FIRMWARE_PROGRESS_DOWNLOADING", "Downloading firmware update\u2026", "");
    case FirmwareUpdateProgress::installing:
        return L10n::text("ONBOARDING_FIRMWARE_PROGRESS_INSTALLING", "Installing firmware update\u2026", "");
    case FirmwareUpdateProgress::restarting:
        return L10n::text("ONBOARDING_FIRMWARE_PROGRESS_RESTARTING", "Restarting device\u2026", "");
    case FirmwareUpdateProgress::waitingForReconnect:
        return L10n::text("ONBOARDING_FIRMWARE_PROGRESS_RECONNECTING", "Waiting for device to reconnect\u2026", "");
    }
    return "";
}

OnboardingManager::OnboardingManager(std::shared_ptr<DriverClient> dataSource,
                                     std::shared_ptr<UserAccountManager> userAccountManager,
                                     std::shared_ptr<ProvisioningService> provisioningService)
    : dataSource_(std::move(dataSource)),
      userAccountManager_(std::move(userAccountManager)),
      provisioningService_(std::move(provisioningService)),
      timeSource_(platform::dispatch::TimeSource::system()),
      driverObserverID_("OnboardingManager." + newUUIDText())
{
    isSignIn = userAccountManager_ && userAccountManager_->isLoggedIn();
}

OnboardingManager::~OnboardingManager()
{
    wipeText(confirmationEmailPassword_);
    if (nextDeviceTransitionTask)
        nextDeviceTransitionTask->cancel();
    if (projectLoadingTask)
        projectLoadingTask->cancel();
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

QCoro::Task<bool> OnboardingManager::startDeviceSetup(std::string) { co_return false; }

void OnboardingManager::start(OnboardingFlow flow)
{
    if (flow.isEmpty()) {
        log("start: empty flow ignored");
        return;
    }
    finished_ = false;
    OnboardingNavigationState state;
    state.start(flow.steps());
    setNavigation(state);
}

void OnboardingManager::present(QWidget* parent)
{
    const std::optional<OnboardingFlow> flow = currentFlow();
    if (!flow) {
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
    didFinishCurrentPresentation = false;
    auto window = windowFactory()(*flow, parent, [weak, presentation] {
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
    didFinishCurrentPresentation = true;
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
    setNavigation(OnboardingNavigationState());
    finished_ = false;
    suppressedSetupDevices.clear();
    if (userAccountManager_ && !userAccountManager_->isLoggedIn()) {
        start(OnboardingFlow(OnboardingFlow::FlowType::simpleAuthentication));
        present(nullptr);
    }
}

void OnboardingManager::setConfirmationEmailPassword(const std::string& value)
{
    objectWillChange_.send(std::monostate{});
    wipeText(confirmationEmailPassword_);
    confirmationEmailPassword_ = value;
}

bool OnboardingManager::hasCompletedOnboarding() const
{
    return platform::defaults::Defaults::standard().boolean(completedKey);
}

void OnboardingManager::setHasCompletedOnboarding(bool completed)
{
    objectWillChange_.send(std::monostate{});
    platform::defaults::Defaults::standard().set(completedKey, platform::defaults::Value(completed));
}

int64_t OnboardingManager::totalSteps() const
{
    const auto flow = currentFlow();
    return flow ? static_cast<int64_t>(flow->steps().size()) : 0;
}

bool OnboardingManager::isAuthenticationOnlyFlow() const
{
    const auto flow = currentFlow();
    return flow && *flow == OnboardingFlow(OnboardingFlow::FlowType::simpleAuthentication);
}

bool OnboardingManager::isDeviceSetupFlow() const
{
    const auto flow = currentFlow();
    return flow && flow->contains(OnboardingStep::StepType::setupDevice);
}

bool OnboardingManager::isSetupCandidate(const std::string& fguid) const
{
    if (!dataSource_ || !dataSource_->deviceNeedsSetup(fguid))
        return false;
    return !suppressedSetupDevices.contains(fguid);
}

std::set<std::string> OnboardingManager::setupCandidateDevices() const
{
    std::set<std::string> candidates;
    if (!dataSource_)
        return candidates;
    for (const std::string& fguid : dataSource_->connectedDevices())
        if (isSetupCandidate(fguid))
            candidates.insert(fguid);
    return candidates;
}

bool OnboardingManager::hasNextDevice() const
{
    const OnboardingDeviceQueueState queue = deviceSetup().queue;
    // Asking the driver client for every attached device is left out when nothing waits.
    if (queue.currentIndex + 1 >= static_cast<int64_t>(queue.devices.size()))
        return false;
    return queue.hasNextDevice(setupCandidateDevices());
}

bool OnboardingManager::canGoBack() const
{
    const OnboardingNavigationState state = navigation();
    if (!state.canGoBack() || isLoading())
        return false;
    if (deviceSetup().transitionState == OnboardingDeviceSetupState::TransitionState::transitioningToNextDevice)
        return false;
    return state.currentStep().type != OnboardingStep::StepType::setupDevice || !isSignIn;
}

bool OnboardingManager::canCancel() const
{
    if (isLoading() || !isDeviceSetupFlow())
        return false;
    if (deviceSetup().transitionState == OnboardingDeviceSetupState::TransitionState::transitioningToNextDevice)
        return false;
    using StepType = OnboardingStep::StepType;
    switch (navigation().currentStep().type) {
    case StepType::signIn:
    case StepType::registerAccount:
        return !isSignIn;
    case StepType::updateFirmware: {
        const OnboardingFirmwareState state = firmware();
        return (isSignIn || state.canCancelUpdateCheck) && !state.isUpdateInProgress;
    }
    case StepType::setupDevice:
        return isSignIn;
    case StepType::confirmationEmail:
    case StepType::configureDevice:
    case StepType::enableTracking:
    case StepType::success:
        return false;
    }
    return false;
}

}  // namespace quiven
