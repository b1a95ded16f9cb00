/*
 * Answers what the onboarding window may show and allow at the moment, and ties the manager to the
 * driver client for its lifetime. The questions about steps, going back and cancelling are worked
 * out on each call from the current flow, the navigation, the device queue and the firmware state,
 * so there is no cached answer to refresh. The constructor registers a driver observer and the
 * destructor removes it. Setters announce a change before they make it.
 */
#include "onboarding/OnboardingManager.h"

#include "account/UserAccountManager.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "foundation/logger/Logger.h"
#include "onboarding/UUIDText.h"
#include "onboarding/WipedText.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/TimeSource.h"

#include <utility>

namespace quiven {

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
    // Each named phase returns above; this covers a value outside the enumeration.
    return "";
}

// The observer identifier ends in a fresh UUID, so several managers can register with one driver
// client and each removes just its own callback.
OnboardingManager::OnboardingManager(std::shared_ptr<DriverClient> dataSource,
                                     std::shared_ptr<UserAccountManager> userAccountManager,
                                     std::shared_ptr<ProvisioningService> provisioningService)
    : dataSource_(std::move(dataSource)),
      userAccountManager_(std::move(userAccountManager)),
      provisioningService_(std::move(provisioningService)),
      timeSource_(platform::dispatch::TimeSource::system()),
      driverObserverID_("OnboardingManager." + newUUIDText())
{
    // Starts as true when the account is already logged in; without an account manager the user
    // counts as not signed in.
    isSignIn = userAccountManager_ && userAccountManager_->isLoggedIn();
    // The observer ignores which change it is told of, and touches the manager only on the main
    // queue, while it still exists.
    if (dataSource_)
        dataSource_->addCallback(driverObserverID_, [weak = std::weak_ptr<Anchor>(anchor_)](DriverChange) {
            platform::dispatch::Queue::main().async([weak] {
                if (auto anchor = weak.lock())
                    anchor->manager->closeIfDeviceRemoved();
            });
        });
}

OnboardingManager::~OnboardingManager()
{
    // The password is overwritten before the string's memory is released. The tasks are then
    // cancelled and the callback removed, since the driver client is shared and may outlive this
    // manager.
    wipeText(confirmationEmailPassword_);
    if (nextDeviceTransitionTask)
        nextDeviceTransitionTask->cancel();
    if (projectLoadingTask)
        projectLoadingTask->cancel();
    if (dataSource_)
        dataSource_->removeCallback(driverObserverID_);
}

void OnboardingManager::setConfirmationEmailPassword(const std::string& value)
{
    objectWillChange_.send(std::monostate{});
    // The old password is wiped first because the assignment may move the string to a new buffer
    // and free the old one with its text still in it.
    wipeText(confirmationEmailPassword_);
    confirmationEmailPassword_ = value;
}

bool OnboardingManager::hasCompletedOnboarding() const
{
    return platform::defaults::Defaults::standard().boolean(completedKey);
}

void OnboardingManager::setHasCompletedOnboarding(bool completed)
{
    // Observers are told before the value is stored, so one that reads it during the notice still
    // gets the old value.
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
    // Flows compare by their steps, so a flow put together by hand from the sign-in step alone
    // counts as well.
    return flow && *flow == OnboardingFlow(OnboardingFlow::FlowType::simpleAuthentication);
}

bool OnboardingManager::isDeviceSetupFlow() const
{
    const auto flow = currentFlow();
    return flow && flow->contains(OnboardingStep::StepType::setupDevice);
}

bool OnboardingManager::isSetupCandidate(const std::string& fguid) const
{
    // Without a driver client no device is a candidate. Otherwise a device must both need set-up
    // and not be in the suppressed set.
    if (!dataSource_ || !dataSource_->deviceNeedsSetup(fguid))
        return false;
    return !suppressedSetupDevices.contains(fguid);
}

std::set<std::string> OnboardingManager::setupCandidateDevices() const
{
    std::set<std::string> candidates;
    if (!dataSource_)
        return candidates;
    // Only attached devices are asked about, so a device that waits in the queue but was unplugged
    // is not a candidate and advancing would drop it.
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
    // While the queue moves to the next device, the current step is about to change, so going back
    // is refused.
    if (deviceSetup().transitionState == OnboardingDeviceSetupState::TransitionState::transitioningToNextDevice)
        return false;
    // The set-up step is the special case: a user who is signed in cannot go back from it, while
    // one who is not can. From other steps the checks above suffice.
    return state.currentStep().type != OnboardingStep::StepType::setupDevice || !isSignIn;
}

bool OnboardingManager::canCancel() const
{
    // Cancelling needs a flow with a set-up step, so a flow of the sign-in step alone can never be
    // cancelled here.
    if (isLoading() || !isDeviceSetupFlow())
        return false;
    if (deviceSetup().transitionState == OnboardingDeviceSetupState::TransitionState::transitioningToNextDevice)
        return false;
    using StepType = OnboardingStep::StepType;
    switch (navigation().currentStep().type) {
    // The account steps can be cancelled only while the user is not signed in, the reverse of the
    // set-up step below.
    case StepType::signIn:
    case StepType::registerAccount:
        return !isSignIn;
    case StepType::updateFirmware: {
        const OnboardingFirmwareState state = firmware();
        // A running update blocks cancelling in every case. Otherwise being signed in is enough,
        // and a user who is not signed in can still cancel when canCancelUpdateCheck is set.
        return (isSignIn || state.canCancelUpdateCheck) && !state.isUpdateInProgress;
    }
    case StepType::setupDevice:
        return isSignIn;
    // These steps are listed one by one instead of under a default, so a compiler that checks
    // switches can point out a newly added step.
    case StepType::confirmationEmail:
    case StepType::configureDevice:
    case StepType::enableTracking:
    case StepType::success:
        return false;
    }
    return false;
}

}  // namespace quiven
