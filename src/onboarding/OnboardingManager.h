// The onboarding manager: the one object that holds the whole state of onboarding (whether it
// has been completed, the window's navigation, the firmware, device set-up, projects and
// tracking records of the current flow, the loading flag, the account awaiting confirmation),
// the services it works with and the bookkeeping of its window, its driver-change observer and
// its background tasks; it decides which flow the user needs (sign-in, device set-up, one device
// after the other) and shows it in the onboarding window. The window itself is the views'
// (src/ui/onboarding), which install the factory that makes it; without one nothing is shown.
//
// Every write of a published member is announced through `objectWillChange` first (an observer
// still reads the old value there), then the member's own publisher hands out the new value.
// Main thread only.
#pragma once

#include "onboarding/FirmwareUpdateOption.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingManagerError.h"
#include "onboarding/OnboardingNavigationState.h"
#include "onboarding/OnboardingStates.h"
#include "onboarding/OnboardingStepAction.h"
#include "onboarding/OnboardingTask.h"
#include "onboarding/OnboardingWindowHandle.h"
#include "onboarding/SetupPlan.h"
#include "account/UserAccountManager.h"
#include "cloud/api/CloudFailure.h"
#include "cloud/core/ProjectsAPIError.h"
#include "cloud/models/ConsentsDTO.h"
#include "cloud/models/ContactNameDTO.h"
#include "deviceapi/LocalizedError.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"

#include <QCoroTask>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

class QWidget;

namespace platform::dispatch {
class TimeSource;
}

namespace quiven {

class DriverClient;
struct LogBLEInfo;
class OnboardingManagerDelegate;
class OnboardingPauseWake;
class ProvisioningService;
class UpdateProduct;

class OnboardingManager : public std::enable_shared_from_this<OnboardingManager> {
public:
    using StepAction = OnboardingStepAction;
    using ManagerError = OnboardingManagerError;
    using FirmwareUpdateOption = quiven::FirmwareUpdateOption;
    using FirmwareUpdateProgress = quiven::FirmwareUpdateProgress;
    using Project = OnboardingProject;

    // The standard defaults' key of hasCompletedOnboarding.
    static constexpr const char* completedKey = "hasCompletedOnboarding";

    // Makes the onboarding window for the manager (held weakly by the window), remembering the
    // window it is to be presented on (none: a free window); it is not shown yet.
    using WindowFactory = std::function<std::shared_ptr<OnboardingWindowHandle>(
        std::weak_ptr<OnboardingManager> model, QWidget* presentingWindow)>;
    // Installed once by the views (or a test); none removes it.
    static void setWindowFactory(WindowFactory factory);

    // The line shown under a running firmware update ("Downloading firmware update…", ...).
    static std::string firmwareProgressText(FirmwareUpdateProgress progress);

    // Signed in as the account manager says now (none: signed out). Registers the driver-change
    // observer under driverObserverID().
    OnboardingManager(std::shared_ptr<DriverClient> dataSource, std::shared_ptr<UserAccountManager> userAccountManager,
                      std::shared_ptr<ProvisioningService> provisioningService);
    // Cancels the background tasks and removes the driver-change observer.
    ~OnboardingManager();
    OnboardingManager(const OnboardingManager&) = delete;
    OnboardingManager& operator=(const OnboardingManager&) = delete;

    // -- Flow control and the device queue (OnboardingManagerFlow.cpp). Main thread.
    // Launch: a signed-out user always gets a flow (the sign-in step at least), a signed-in one
    // only when an attached device needs set-up; true when a flow was started.
    QCoro::Task<bool> startIfNeeded();
    // A device change: true only when a new device queue was installed and its flow started.
    QCoro::Task<bool> startDeviceSetupIfNeeded();
    QCoro::Task<bool> startFlowIfNeeded(bool devicesOnly);
    // The set-up flow of that one device (also one suppressed before); false, changing nothing,
    // for a device not attached or not needing set-up.
    QCoro::Task<bool> startDeviceSetup(std::string fguid);
    // The firmware step when needed, then set up, configure, success, for the queue's current
    // device.
    QCoro::Task<OnboardingFlow> makeDeviceSetupFlow();
    // True when the firmware check offers something or fails (the step then shows the failure).
    QCoro::Task<bool> needsFirmwareStep();
    OnboardingDeviceContext makeDeviceContext(const std::string& fguid) const;
    // Rebuilds the queue from the attached candidates, or, while an open set-up window has a
    // current device, only takes newcomers into it (closing the window when that device went);
    // true when a new queue was installed.
    bool refreshDeviceQueue();
    // Resets the navigation and starts the flow from its first step; an empty flow is ignored.
    void start(OnboardingFlow flow);
    void resetNavigation();
    void resetStepStates();
    void resetForNextDevice();
    // To the given step, or with none to the flow's next one; past the last step it finishes.
    void advance(std::optional<OnboardingStep::StepType> to = std::nullopt);
    // Back to the previous location; nothing without one.
    void goBack();
    // Ends onboarding for the current device (also when the user cancels) and closes the window.
    void finish();
    // Keeps the current device of a set-up flow from being queued again while it stays attached.
    void suppressCurrentDevice();
    // The clean-up after the window closed, once per presentation; tells the delegate.
    void windowDidClose();
    // After the user signed out: forgets completion, suppressions, the queue and the flow; shows
    // nothing (the next entry that starts a flow does).
    void restart();
    // The success step's next-device action: the next waiting candidate's flow, or, with none,
    // advancing (which finishes from the last step).
    void moveToNextDevice();
    void cancelNextDeviceTransition();
    void finishNextDeviceTransition(const std::string& id);
    // The plan screen's rules, by the current device's firmware against 1.5.0.
    bool isSetupPlanVisible(SetupPlan plan) const;
    bool isSetupPlanDisabled(SetupPlan plan) const;

    // -- The window (OnboardingManagerWindow.cpp). Main thread.
    // Shows the window: as a sheet of the presenting window, else centred, key and in front; a
    // window already there is attached as a sheet when free, else brought to the front.
    void present(QWidget* presentingWindow);
    // windowDidClose(), then ends the sheet with 1 or closes the free window.
    void dismissWindow();
    // Later on the main queue, the window re-fits itself to its content.
    void refreshPresentation();
    // Closes the window when the device being set up is no longer attached, unless a firmware
    // update runs.
    void closeIfDeviceRemoved();
    // The window's own close (its close button or close()), after it closed: clears the
    // application delegate's deviceSetupWindowOpen, suppresses the current device, runs
    // windowDidClose() and lets go of that window.
    void windowClosedItself(const OnboardingWindowHandle* closed);
    // The window while it is presented.
    OnboardingWindowHandle* window() const { return window_.get(); }

    // The navigation's flow.
    std::optional<OnboardingFlow> currentFlow() const { return navigation().flow; }

    // -- Persisted: onboarding has been completed at least once (the standard defaults).
    bool hasCompletedOnboarding() const;
    void setHasCompletedOnboarding(bool completed);

    // -- Published.
    OnboardingNavigationState navigation() const { return navigation_.get(); }
    void setNavigation(const OnboardingNavigationState& value) { write(navigation_, value); }
    platform::combine::AnyPublisher<OnboardingNavigationState> navigationPublisher() const { return navigation_.publisher(); }
    OnboardingFirmwareState firmware() const { return firmware_.get(); }
    void setFirmware(const OnboardingFirmwareState& value) { write(firmware_, value); }
    platform::combine::AnyPublisher<OnboardingFirmwareState> firmwarePublisher() const { return firmware_.publisher(); }
    OnboardingDeviceSetupState deviceSetup() const { return deviceSetup_.get(); }
    // The setup queue's current device, read in place: without a copy of the whole state.
    std::optional<OnboardingDeviceContext> setupQueueDevice() const
    {
        return deviceSetup_.read([](const OnboardingDeviceSetupState& s) { return s.queue.currentDevice(); });
    }
    void setDeviceSetup(const OnboardingDeviceSetupState& value) { write(deviceSetup_, value); }
    platform::combine::AnyPublisher<OnboardingDeviceSetupState> deviceSetupPublisher() const { return deviceSetup_.publisher(); }
    OnboardingProjectsState projects() const { return projects_.get(); }
    void setProjects(const OnboardingProjectsState& value) { write(projects_, value); }
    platform::combine::AnyPublisher<OnboardingProjectsState> projectsPublisher() const { return projects_.publisher(); }
    OnboardingTrackingState tracking() const { return tracking_.get(); }
    void setTracking(const OnboardingTrackingState& value) { write(tracking_, value); }
    platform::combine::AnyPublisher<OnboardingTrackingState> trackingPublisher() const { return tracking_.publisher(); }
    // A step's long operation runs: neither Back nor Cancel is offered.
    bool isLoading() const { return isLoading_.get(); }
    void setIsLoading(bool value) { write(isLoading_, value); }
    platform::combine::AnyPublisher<bool> isLoadingPublisher() const { return isLoading_.publisher(); }
    // The address of an account just registered and awaiting confirmation.
    std::string confirmationEmailAddress() const { return confirmationEmailAddress_.get(); }
    void setConfirmationEmailAddress(const std::string& value) { write(confirmationEmailAddress_, value); }
    platform::combine::AnyPublisher<std::string> confirmationEmailAddressPublisher() const
    {
        return confirmationEmailAddress_.publisher();
    }
    // The password of that registration, in memory only so that the confirmation step can sign
    // in again; never shown, logged or stored. It is announced through objectWillChange but has
    // no publisher of its own (a subscriber would keep copies), and the replaced text is
    // overwritten in memory.
    std::string confirmationEmailPassword() const { return confirmationEmailPassword_; }
    void setConfirmationEmailPassword(const std::string& value);
    const platform::combine::PassthroughSubject<std::monostate>& objectWillChange() const { return objectWillChange_; }

    // -- The services.
    const std::shared_ptr<DriverClient>& dataSource() const { return dataSource_; }
    const std::shared_ptr<UserAccountManager>& userAccountManager() const { return userAccountManager_; }
    const std::shared_ptr<ProvisioningService>& provisioningService() const { return provisioningService_; }

    // Held weakly; told once at the end of each presentation of the window.
    OnboardingManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(OnboardingManagerDelegate* delegate) { delegate_ = delegate; }
    // The name of the manager's driver-change callback: "OnboardingManager." and a UUID.
    const std::string& driverObserverID() const { return driverObserverID_; }

    // -- Computed.
    // The steps of the navigation's flow; 0 without one.
    int64_t totalSteps() const;
    // The flow is the sign-in step alone.
    bool isAuthenticationOnlyFlow() const;
    // The flow has a device set-up step.
    bool isDeviceSetupFlow() const;
    // The device still needs set-up and its set-up has not been suppressed.
    bool isSetupCandidate(const std::string& fguid) const;
    // The attached devices that are set-up candidates.
    std::set<std::string> setupCandidateDevices() const;
    // A device after the queue's current one is a set-up candidate.
    bool hasNextDevice() const;
    bool needsOnboarding() const { return !hasCompletedOnboarding(); }
    // Back is offered: a history, nothing loading, no switch to the next device, and on the
    // set-up step only while signed out.
    bool canGoBack() const;
    // Cancel is offered (in place of Back): in a device set-up flow, nothing loading and no
    // switch to the next device, by the step.
    bool canCancel() const;

    // -- Account steps (OnboardingManagerAccount.cpp). Main thread.
    using SignInResult = std::expected<void, UserAccountManager::SignInFailure>;
    using RegisterResult = UserAccountManager::EnrollResult;
    using ProjectResult = std::expected<Project, CloudFailure<ProjectsAPIError>>;
    // The standard defaults' key of the confirmation poll's bound, in seconds.
    static constexpr const char* confirmationTimeoutKey = "onboardingConfirmationTimeout";
    // Used when the setting is missing or not a positive number: 30 minutes.
    static constexpr std::chrono::seconds defaultConfirmationTimeout{30 * 60};
    // Between two sign-in attempts of the confirmation check.
    static constexpr std::chrono::seconds confirmationPause{4};
    static std::chrono::seconds confirmationTimeout();

    // Signs in; isLoading meanwhile. A failure is handed back as the account manager gave it.
    QCoro::Task<SignInResult> signIn(std::string email, std::string password);
    // Enrols a new organisation; with the current device's own token when the cloud knows the
    // device as registered by a customer. On success the e-mail and password wait for the
    // confirmation step.
    QCoro::Task<RegisterResult> registerAccount(std::string email, std::string password, ConsentsDTO consents,
                                                std::string organizationName, ContactNameDTO contactName);
    // True once a sign-in with the registration's password succeeds (then both fields are
    // cleared). With retry, tries every 4 s of continuous time until then, until `cancelled` is
    // set (seen after the pause at the latest; ringing `wake` ends a pause under way at once) or
    // until confirmationTimeout() has passed.
    QCoro::Task<bool> checkEmailConfirmation(std::string email, bool retry, OnboardingTask::CancelFlag cancelled = {},
                                             std::shared_ptr<OnboardingPauseWake> wake = {});
    // One sign-in; false on any error.
    QCoro::Task<bool> attemptConfirmationSignIn(std::string email, std::string password);
    // Loads the signed-in user's projects for the current device, replacing a running load; the
    // list is published once, complete.
    void loadProjects();
    void cancelProjectLoading();
    // Publishes the list when the load is still the newest and its device still the current one.
    void applyLoadedProjects(std::vector<Project> projects, const std::optional<std::string>& fguid, const std::string& id);
    void finishProjectLoading(const std::string& id);
    // Creates the project (with the current account's token, none without one); the offered list
    // becomes that project alone.
    QCoro::Task<ProjectResult> createProject(std::string name);
    QCoro::Task<std::expected<void, LocalizedError>> addDeviceToProject(std::string projectId, std::string fguid);

    // -- Device set-up operations (OnboardingManagerDeviceSetup.cpp). Main thread; each step
    // assumes the ones before it in the plan's order have run.
    using StepResult = std::expected<void, LocalizedError>;
    using RegistrationResult = std::expected<std::optional<std::string>, LocalizedError>;
    // The queue's current device; currentDeviceUnavailable without one.
    std::expected<OnboardingDeviceContext, LocalizedError> currentDevice() const;
    // Makes sure the device is registered with the signed-in organisation; the admin recovery
    // code of its cloud record (none without one). A registered device without a code cannot be
    // set up for the managed plan: customerDeviceAlreadyRegistered.
    QCoro::Task<RegistrationResult> registerDeviceIfNeeded(std::string fguid, SetupPlan plan);
    // Writes the first power-on time when the device reports none yet.
    QCoro::Task<StepResult> set1PODIfNeeded(std::string fguid);
    // Writes the plan's mode when the device has none chosen yet.
    QCoro::Task<StepResult> applySetupMode(std::string fguid, SetupPlan plan);
    QCoro::Task<StepResult> setDeviceName(std::string fguid, std::string name);
    // Names the device, sets its password when it has none, keeps the password in the keychain
    // under the device's GUID when `savePassword` (else removes one kept earlier), registers it
    // (a failure only logged) and refreshes the devices. A refused keychain save is told to the
    // user and does not stop the operation.
    QCoro::Task<StepResult> configureDeviceCredentials(std::string fguid, std::string name, std::string password,
                                                       bool savePassword);
    QCoro::Task<StepResult> createContainer(std::string fguid, std::optional<std::string> password);
    QCoro::Task<StepResult> provisionDevice(std::string fguid);
    QCoro::Task<StepResult> createProjectOnDevice(std::string fguid, std::string projectId);
    // Tells the cloud the device's name; nothing while signed out or without an account.
    QCoro::Task<StepResult> completeDeviceSetup(std::string fguid, std::string name);
    // Records the plan; the managed plan loads the projects, any other (none too) stops a load.
    void selectSetupPlan(std::optional<SetupPlan> plan);

    // -- Firmware options (OnboardingManagerFirmware.cpp). Main thread.
    // The newest firmware on offer for the current device, to download or to install from an
    // earlier download: one option or none. firmwareUpdateUnavailable when the device's product
    // cannot be formed, firmwareUpdateCheckFailed when the catalogue check fails.
    QCoro::Task<std::expected<std::vector<FirmwareUpdateOption>, LocalizedError>> firmwareUpdateOptionsForCurrentDevice();

    // -- Firmware update and tracking (OnboardingManagerUpdate.cpp). Main thread.
    using UpdateResult = std::expected<void, LocalizedError>;
    using ProgressHandler = std::function<void(FirmwareUpdateProgress)>;
    // Brings the option onto the current device: downloads it when needed, installs it, deletes
    // the downloaded images, restarts the device and waits until it is back. Each stage is told
    // as it begins; firmware().isUpdateInProgress meanwhile, cleared on every way out, after
    // which closeIfDeviceRemoved() runs.
    QCoro::Task<UpdateResult> performFirmwareUpdate(FirmwareUpdateOption option, ProgressHandler progress);
    // Until the device has gone and come back, or reports a version other than the previous one
    // (polled every second of monotonic time); firmwareReconnectTimeout after 120 s of wall time.
    QCoro::Task<UpdateResult> waitForReconnect(std::string fguid, std::optional<std::string> previousVersion);
    // Re-reads the device's radio record (a failure counts as none) and applies it while the
    // device is still the queue's current one and `cancelled` is not set.
    QCoro::Task<void> refreshTracking(std::string fguid, OnboardingTask::CancelFlag cancelled = {});
    // The tracker's discoverable mode on or off (the battery feature); the device's error as is.
    QCoro::Task<UpdateResult> setTrackingEnabled(bool enabled, std::string fguid);
    // tracking().isPaired from the record's "pair"; false without a record or without "pair".
    void applyBLEInfo(const std::optional<LogBLEInfo>& info);

    // The clocks of the manager's pauses: the system's unless a test installs another.
    const std::shared_ptr<const platform::dispatch::TimeSource>& timeSource() const { return timeSource_; }
    void setTimeSource(std::shared_ptr<const platform::dispatch::TimeSource> source) { timeSource_ = std::move(source); }

    // -- Plain state.
    // Signed in to the cloud service.
    bool isSignIn = false;
    // GUIDs of the devices whose set-up the user finished or cancelled while the application
    // runs; they are not queued again.
    std::set<std::string> suppressedSetupDevices;
    // The end of the current presentation has been handled.
    bool didFinishCurrentPresentation = false;
    // The running switch to the next queued device, and the identity of the newest switch.
    std::optional<OnboardingTask> nextDeviceTransitionTask;
    std::optional<std::string> nextDeviceTransitionID;
    // The running load of the cloud projects, and the identity of the newest load.
    std::optional<OnboardingTask> projectLoadingTask;
    std::optional<std::string> projectLoadingID;

private:
    // The update's work past its start: download, install, restart, wait.
    QCoro::Task<UpdateResult> updateSteps(const std::string& fguid, const UpdateProduct& product,
                                          const FirmwareUpdateOption& option, const ProgressHandler& progress,
                                          const std::optional<std::string>& previousVersion);
    template <class T>
    void write(platform::combine::Published<T>& field, const T& value)
    {
        objectWillChange_.send(std::monostate{});
        field.set(value);
    }
    platform::combine::PassthroughSubject<std::monostate> objectWillChange_;
    platform::combine::Published<OnboardingNavigationState> navigation_;
    platform::combine::Published<OnboardingFirmwareState> firmware_;
    platform::combine::Published<OnboardingDeviceSetupState> deviceSetup_;
    platform::combine::Published<OnboardingProjectsState> projects_;
    platform::combine::Published<OnboardingTrackingState> tracking_;
    platform::combine::Published<bool> isLoading_{false};
    platform::combine::Published<std::string> confirmationEmailAddress_;
    std::string confirmationEmailPassword_;

    std::shared_ptr<DriverClient> dataSource_;
    std::shared_ptr<UserAccountManager> userAccountManager_;
    std::shared_ptr<ProvisioningService> provisioningService_;
    std::shared_ptr<const platform::dispatch::TimeSource> timeSource_;
    OnboardingManagerDelegate* delegate_ = nullptr;
    const std::string driverObserverID_;
    std::shared_ptr<OnboardingWindowHandle> window_;
    // Lives as long as the manager: the driver-change observer and the deferred blocks hold it
    // weakly, so that a block that runs after the manager went does nothing.
    struct Anchor {
        OnboardingManager* manager;
    };
    std::shared_ptr<Anchor> anchor_ = std::make_shared<Anchor>(Anchor{this});
};

// The model of the device being set up; unknown without a manager or a current device.
inline DeviceType currentDeviceType(const OnboardingManager* manager)
{
    if (!manager)
        return DeviceType::unknown;
    const auto device = manager->setupQueueDevice();
    return device ? device->type : DeviceType::unknown;
}

}  // namespace quiven
