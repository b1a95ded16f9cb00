// The onboarding manager's flow control: which flow runs at launch, on device changes and for
// one chosen device; the queue of attached devices that still need set-up; moving through a
// flow, finishing it, the clean-up when the window closes or the user signs out; the switch to
// the next queued device; and the set-up plan screen's two rules.
#include "onboarding/OnboardingManager.h"

#include "account/UserAccountManager.h"
#include "driverclient/DriverClient.h"
#include "foundation/ports/VendorVersion.h"
#include "onboarding/OnboardingManagerDelegate.h"
#include "onboarding/UUIDText.h"
#include "platform/dispatch/Dispatch.h"

#include <algorithm>

#include <utility>

namespace quiven {

namespace {

using StepType = OnboardingStep::StepType;
using Transition = OnboardingDeviceSetupState::TransitionState;

OnboardingFlow signInFlow() { return OnboardingFlow(OnboardingFlow::FlowType::simpleAuthentication); }

// The plans' threshold: devices above it have the basic plan, those at or below the quick one.
constexpr VendorVersion kPlanThreshold{1, 5, 0};

}  // namespace

QCoro::Task<bool> OnboardingManager::startIfNeeded() { return startFlowIfNeeded(false); }

QCoro::Task<bool> OnboardingManager::startDeviceSetupIfNeeded() { return startFlowIfNeeded(true); }

// Answers true only if a flow was started. Signed out with a device queued gives sign-in followed
// by set-up; signed in with a device gives set-up alone; signed in without one gives an empty flow
// and false. With devicesOnly, a missing sign-in is no reason to start by itself.
QCoro::Task<bool> OnboardingManager::startFlowIfNeeded(bool devicesOnly)
{
    auto self = shared_from_this();
    isSignIn = userAccountManager_ ? co_await userAccountManager_->isLoggedInAfterRestore() : false;
    // Must precede makeDeviceSetupFlow(), which checks firmware for the current device. It answers
    // false for an unchanged queue too, so a repeated device event does not start the same flow
    // again.
    const bool queued = refreshDeviceQueue();
    if (devicesOnly && !queued)
        co_return false;
    OnboardingFlow flow = isSignIn ? OnboardingFlow() : signInFlow();
    if (queued)
        flow = flow + co_await makeDeviceSetupFlow();
    if (flow.isEmpty())
        co_return false;
    start(std::move(flow));
    co_return true;
}

// The device must be connected and still need set-up; otherwise the answer is false and neither
// queue nor flow has changed.
QCoro::Task<bool> OnboardingManager::startDeviceSetup(std::string fguid)
{
    auto self = shared_from_this();
    if (!dataSource_)
        co_return false;
    const std::vector<std::string> connected = dataSource_->connectedDevices();
    if (std::find(connected.begin(), connected.end(), fguid) == connected.end())
        co_return false;
    if (!dataSource_->deviceNeedsSetup(fguid))
        co_return false;
    isSignIn = userAccountManager_ ? co_await userAccountManager_->isLoggedInAfterRestore() : false;
    // An explicit request overrides an earlier cancel.
    suppressedSetupDevices.erase(fguid);
    OnboardingDeviceSetupState setup = deviceSetup();
    // The queue is narrowed to this one device before the flow is built, because the firmware
    // check in makeDeviceSetupFlow() works on the current device.
    setup.queue.replace({makeDeviceContext(fguid)});
    setDeviceSetup(setup);
    OnboardingFlow flow = isSignIn ? OnboardingFlow() : signInFlow();
    flow = flow + co_await makeDeviceSetupFlow();
    start(std::move(flow));
    co_return true;
}

// Only the firmware step is conditional, and deciding on it involves a cloud check. Callers must
// therefore expect state to change while they await the flow.
QCoro::Task<OnboardingFlow> OnboardingManager::makeDeviceSetupFlow()
{
    auto self = shared_from_this();
    std::vector<OnboardingStep> steps;
    if (co_await needsFirmwareStep())
        steps.push_back({StepType::updateFirmware});
    steps.push_back({StepType::setupDevice});
    steps.push_back({StepType::configureDevice});
    steps.push_back({StepType::success});
    co_return OnboardingFlow(std::move(steps));
}

QCoro::Task<bool> OnboardingManager::needsFirmwareStep()
{
    auto self = shared_from_this();
    const auto options = co_await firmwareUpdateOptionsForCurrentDevice();
    // A failed check makes the step part of the flow, where the user sees it and can retry.
    co_return !options || !options->empty();
}

// Without a data source or a known type the device is still queued, as unknown.
OnboardingDeviceContext OnboardingManager::makeDeviceContext(const std::string& fguid) const
{
    const std::optional<DeviceType> type = dataSource_ ? dataSource_->getDeviceTypeForDevice(fguid) : std::nullopt;
    return {fguid, type.value_or(DeviceType::unknown)};
}

// True means that a new queue was stored and a flow should be started for it. False covers nothing
// pending, nothing new, and an open set-up window that has dealt with the change itself.
bool OnboardingManager::refreshDeviceQueue()
{
    const std::vector<std::string> connected = dataSource_ ? dataSource_->connectedDevices() : std::vector<std::string>{};
    const std::set<std::string> attached(connected.begin(), connected.end());
    // A detached device is forgotten, and offered again when it returns.
    std::erase_if(suppressedSetupDevices, [&](const std::string& fguid) { return !attached.contains(fguid); });
    std::vector<OnboardingDeviceContext> pending;
    for (const std::string& fguid : connected)
        if (isSetupCandidate(fguid))
            pending.push_back(makeDeviceContext(fguid));

    OnboardingDeviceSetupState setup = deviceSetup();
    if (window_ && isDeviceSetupFlow() && setup.queue.currentDevice()) {
        // An open set-up window keeps its flow and only takes newcomers into its queue.
        const auto result = setup.queue.reconcile(pending, attached);
        if (result == OnboardingDeviceQueueState::ReconciliationResult::updated)
            setDeviceSetup(setup);
        // The device being set up is gone, so its flow cannot continue as it stands; other changes
        // leave the flow where it is.
        if (result == OnboardingDeviceQueueState::ReconciliationResult::currentDeviceDisconnected)
            closeIfDeviceRemoved();
        return false;
    }
    if (pending.empty()) {
        if (!setup.queue.devices.empty()) {
            setup.queue.removeAll();
            setDeviceSetup(setup);
        }
        return false;
    }
    // The comparison covers order as well as content. With A and B queued, a pending list of A and
    // B changes nothing, while B alone replaces the queue and returns true.
    if (pending == setup.queue.devices)
        return false;
    setup.queue.replace(std::move(pending));
    setDeviceSetup(setup);
    return true;
}

void OnboardingManager::start(OnboardingFlow flow)
{
    if (flow.isEmpty())
        return;
    // Has to come before the navigation state is read and filled, since it stores an empty one and
    // would wipe the new steps.
    resetNavigation();
    OnboardingNavigationState state = navigation();
    state.start(flow.steps());
    setNavigation(state);
    // Decided from the navigation just stored. A flow without device set-up must not leave queued
    // devices behind.
    if (!isDeviceSetupFlow()) {
        OnboardingDeviceSetupState setup = deviceSetup();
        setup.queue.removeAll();
        setDeviceSetup(setup);
    }
    refreshPresentation();
}

// Full reset between flows. The e-mail address and password typed for confirmation are cleared
// here, so they do not outlive the flow they were entered in.
void OnboardingManager::resetNavigation()
{
    cancelProjectLoading();
    setNavigation(OnboardingNavigationState());
    setConfirmationEmailAddress("");
    setConfirmationEmailPassword("");
    resetStepStates();
}

// Clears what belongs to one device's steps. The queue and the transition state are deliberately
// left out, because moveToNextDevice() runs this in the middle of a switch and needs both.
void OnboardingManager::resetStepStates()
{
    setIsLoading(false);
    OnboardingProjectsState projectsState = projects();
    projectsState.items.clear();
    projectsState.isLoading = false;
    setProjects(projectsState);
    OnboardingDeviceSetupState setup = deviceSetup();
    setup.chosenPlan.reset();
    setup.usedDeviceTokenForRegister = false;
    setDeviceSetup(setup);
    setFirmware({.isUpdateInProgress = false, .canCancelUpdateCheck = false});
    setTracking({.isPaired = false});
}

// Project loading is cancelled before the list is cleared. Navigation stays as it is until start()
// replaces it with the next device's flow.
void OnboardingManager::resetForNextDevice()
{
    cancelProjectLoading();
    resetStepStates();
}

// Goes to the given step type, or to the following step if none is given. When the navigation
// cannot move, the flow is over: the working copy is dropped and finish() takes over.
void OnboardingManager::advance(std::optional<StepType> to)
{
    OnboardingNavigationState state = navigation();
    std::optional<OnboardingStep> target;
    if (to)
        target = OnboardingStep{*to};
    const bool moved = state.advance(target);
    if (!moved) {
        finish();
        return;
    }
    setNavigation(state);
    refreshPresentation();
}

void OnboardingManager::goBack()
{
    OnboardingNavigationState state = navigation();
    if (!state.goBack())
        return;
    setNavigation(state);
    refreshPresentation();
}

void OnboardingManager::finish()
{
    // The current device has to be read while the queue still holds it; windowDidClose() empties
    // the queue.
    suppressCurrentDevice();
    dismissWindow();
    setHasCompletedOnboarding(true);
}

// The entry lasts until the device is detached, startDeviceSetup() asks for it explicitly, or
// restart() clears the set. Flows without device set-up add nothing.
void OnboardingManager::suppressCurrentDevice()
{
    if (!isDeviceSetupFlow())
        return;
    if (const auto current = setupQueueDevice())
        suppressedSetupDevices.insert(current->fguid);
}

void OnboardingManager::windowDidClose()
{
    if (didFinishCurrentPresentation)
        return;
    // Set before the clean-up, so a second close of the same presentation, even one arriving
    // during these calls, returns above and the delegate hears once.
    didFinishCurrentPresentation = true;
    cancelNextDeviceTransition();
    OnboardingDeviceSetupState setup = deviceSetup();
    setup.queue.removeAll();
    setDeviceSetup(setup);
    resetNavigation();
    // Comes last, so that a delegate which starts a new flow from this call does not have it wiped
    // by the reset.
    if (delegate_)
        delegate_->onboardingWindowDidClose();
}

void OnboardingManager::restart()
{
    cancelNextDeviceTransition();
    // Reads the sign-in as it is now, without waiting for a restore as the start functions do.
    isSignIn = userAccountManager_ && userAccountManager_->isLoggedIn();
    setHasCompletedOnboarding(false);
    suppressedSetupDevices.clear();
    OnboardingDeviceSetupState setup = deviceSetup();
    setup.queue.removeAll();
    setDeviceSetup(setup);
    resetNavigation();
    refreshPresentation();
}

// Both guards make a second call during a switch do nothing. Without a next device the present
// flow simply advances, which finishes it if no step is left.
void OnboardingManager::moveToNextDevice()
{
    if (nextDeviceTransitionTask)
        return;
    if (deviceSetup().transitionState != Transition::idle)
        return;
    if (!hasNextDevice()) {
        advance();
        return;
    }
    // Marks this switch. If it is cancelled and another begins, the old body may still be running;
    // its identifier no longer matches, so it cannot clear the newer switch's state.
    const std::string id = newUUIDText();
    nextDeviceTransitionID = id;
    OnboardingDeviceSetupState setup = deviceSetup();
    setup.transitionState = Transition::transitioningToNextDevice;
    setDeviceSetup(setup);

    OnboardingTask task;
    // Captures nothing on purpose. A lambda's captures live in the closure, which can be gone
    // before the coroutine resumes, whereas parameters are copied into the coroutine frame.
    auto body = [](std::weak_ptr<OnboardingManager> weak, OnboardingTask::CancelFlag cancelled,
                   std::string id) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        if (*cancelled) {
            self->finishNextDeviceTransition(id);
            co_return;
        }
        // Runs before the state is copied below; a copy taken earlier would write the previous
        // device's plan back.
        self->resetForNextDevice();
        OnboardingDeviceSetupState state = self->deviceSetup();
        // The candidates are looked up afresh, because devices may have left since hasNextDevice()
        // was asked. If none remains, the present flow advances instead.
        const auto next = state.queue.advanceToNextDevice(self->setupCandidateDevices());
        self->setDeviceSetup(state);
        if (!next) {
            self->advance();
            self->finishNextDeviceTransition(id);
            co_return;
        }
        // Held only across the firmware check, as the switch itself holds the manager weakly.
        self.reset();
        auto flowOwner = weak.lock();
        if (!flowOwner)
            co_return;
        OnboardingFlow flow = co_await flowOwner->makeDeviceSetupFlow();
        // Checked again because the window may have closed during the firmware check, and start()
        // would then present a flow nobody wants. If the cancel already dropped the identifier,
        // the finishing call does nothing.
        if (*cancelled) {
            flowOwner->finishNextDeviceTransition(id);
            co_return;
        }
        // The new steps are in place before the transition returns to idle, so another switch
        // cannot begin between the two.
        flowOwner->start(std::move(flow));
        flowOwner->finishNextDeviceTransition(id);
    };
    // Taken before the task is moved into the member. Storing the task before the body is queued
    // lets a cancel arriving in between reach the body through this shared flag.
    OnboardingTask::CancelFlag flag = task.flag();
    nextDeviceTransitionTask = std::move(task);
    // The switch starts on a later turn of the main queue, as a task does, not inside this call.
    platform::dispatch::Queue::main().async([weak = weak_from_this(), flag, id, body] {
        // A QCoro task runs at once up to its first suspension, so the body may already have
        // finished and cleared the member. The handle is therefore stored only if the same switch
        // is still current.
        QCoro::Task<void> running = body(weak, flag, id);
        auto self = weak.lock();
        if (self && self->nextDeviceTransitionTask && self->nextDeviceTransitionID == id)
            self->nextDeviceTransitionTask->setTask(std::move(running));
    });
}

// Harmless when no switch is running. Dropping the identifier as well as raising the flag shuts
// out a body that is still suspended, and the idle state lets the next switch begin.
void OnboardingManager::cancelNextDeviceTransition()
{
    if (nextDeviceTransitionTask)
        nextDeviceTransitionTask->cancel();
    nextDeviceTransitionTask.reset();
    nextDeviceTransitionID.reset();
    OnboardingDeviceSetupState setup = deviceSetup();
    if (setup.transitionState != Transition::idle) {
        setup.transitionState = Transition::idle;
        setDeviceSetup(setup);
    }
}

void OnboardingManager::finishNextDeviceTransition(const std::string& id)
{
    // A switch that was cancelled or replaced finds no identifier or a different one, and leaves
    // the present state alone.
    if (!nextDeviceTransitionID || *nextDeviceTransitionID != id)
        return;
    nextDeviceTransitionTask.reset();
    nextDeviceTransitionID.reset();
    OnboardingDeviceSetupState setup = deviceSetup();
    setup.transitionState = Transition::idle;
    setDeviceSetup(setup);
}

bool OnboardingManager::isSetupPlanVisible(SetupPlan plan) const
{
    const auto current = setupQueueDevice();
    if (!current || !dataSource_)
        return false;
    const VendorVersion v = dataSource_->getDeviceFWVersion(current->fguid);
    switch (plan) {
    case SetupPlan::basic:
        return v > kPlanThreshold;
    case SetupPlan::quick:
        return v <= kPlanThreshold;
    case SetupPlan::secure:
    case SetupPlan::managed:
        return true;
    }
    return false;
}

bool OnboardingManager::isSetupPlanDisabled(SetupPlan plan) const
{
    const auto current = setupQueueDevice();
    if (!current || !dataSource_)
        return true;
    // Signed out, registerDeviceIfNeeded() returns no recovery code, so the managed plan is not
    // offered for choice.
    if (plan == SetupPlan::managed && !isSignIn)
        return true;
    // Managed stays visible on older firmware but cannot be chosen: at 1.5.0 it is disabled, at
    // 1.5.1 it is enabled for a signed-in user. Quick and secure have no version limit here.
    if (plan == SetupPlan::managed || plan == SetupPlan::basic)
        return dataSource_->getDeviceFWVersion(current->fguid) <= kPlanThreshold;
    return false;
}

}  // namespace quiven
