// The onboarding manager: the one object that holds the whole state of onboarding (whether it
// has been completed, the window's navigation, the firmware, device set-up, projects and
// tracking records of the current flow, the loading flag, the account awaiting confirmation),
// the services it works with and the bookkeeping of its window and background tasks; it decides
// which flow the user needs (sign-in, device set-up) and shows it in the onboarding window. The
// window itself is the views' (src/ui/onboarding), which install the factory that makes it;
// without one nothing is shown.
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
#include "onboarding/SetupPlan.h"
#include "account/UserAccountManager.h"
#include "cloud/api/CloudFailure.h"
#include "cloud/core/ProjectsAPIError.h"
#include "cloud/models/ConsentsDTO.h"
#include "cloud/models/ContactNameDTO.h"
#include "device/api/LocalizedError.h"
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
class OnboardingManagerDelegate;
class ProvisioningService;

// One shown onboarding window; the manager closes it through this handle.
class OnboardingWindow {
public:
    virtual ~OnboardingWindow() = default;
    virtual void close() = 0;
};

class OnboardingManager : public std::enable_shared_from_this<OnboardingManager> {
public:
    using StepAction = OnboardingStepAction;
    using ManagerError = OnboardingManagerError;
    using FirmwareUpdateOption = quiven::FirmwareUpdateOption;
    using FirmwareUpdateProgress = quiven::FirmwareUpdateProgress;
    using Project = OnboardingProject;

    // The standard defaults' key of hasCompletedOnboarding.
    static constexpr const char* completedKey = "hasCompletedOnboarding";

    // Makes and shows the window of the flow, as a sheet on the parent when there is one, else
    // centred; `didClose` is to be called when the window closes (by the user or by close()).
    using WindowFactory = std::function<std::unique_ptr<OnboardingWindow>(
        const OnboardingFlow& flow, QWidget* parent, std::function<void()> didClose)>;
    // Installed once by the views (or a test); none removes it.
    static void setWindowFactory(WindowFactory factory);

    // The line shown under a running firmware update ("Downloading firmware update…", ...).
    static std::string firmwareProgressText(FirmwareUpdateProgress progress);

    // Signed in as the account manager says now (none: signed out).
    OnboardingManager(std::shared_ptr<DriverClient> dataSource, std::shared_ptr<UserAccountManager> userAccountManager,
                      std::shared_ptr<ProvisioningService> provisioningService);
    // Cancels the background tasks and closes a shown window.
    ~OnboardingManager();
    OnboardingManager(const OnboardingManager&) = delete;
    OnboardingManager& operator=(const OnboardingManager&) = delete;

    // Starts the sign-in flow when nobody is signed in (after the stored account's restore) and
    // onboarding has not been finished since the last restart; true when the window must be shown.
    QCoro::Task<bool> startIfNeeded();
    // The device set-up flow: false until the set-up screens exist.
    QCoro::Task<bool> startDeviceSetupIfNeeded();
    // The set-up flow of that one device; true when the window must be shown. False until the
    // set-up screens exist.
    QCoro::Task<bool> startDeviceSetup(std::string fguid);
    // Resets the navigation and makes the flow the current one; an empty flow is ignored.
    void start(OnboardingFlow flow);
    // Shows the current flow's window (see WindowFactory) and sets the application delegate's
    // deviceSetupWindowOpen; nothing without a flow, without a factory, or while one is shown.
    void present(QWidget* parent);
    // Closes a shown window, clears the navigation, the completion and the suppressed devices,
    // and presents the sign-in flow again (centred) when nobody is signed in.
    void restart();

    // The navigation's flow.
    std::optional<OnboardingFlow> currentFlow() const { return navigation().flow; }
    bool isPresenting() const { return window_ != nullptr; }
    bool isFinished() const { return finished_; }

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
    // set (seen after the pause at the latest) or until confirmationTimeout() has passed.
    QCoro::Task<bool> checkEmailConfirmation(std::string email, bool retry, OnboardingTask::CancelFlag cancelled = {});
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
    template <class T>
    void write(platform::combine::Published<T>& field, const T& value)
    {
        objectWillChange_.send(std::monostate{});
        field.set(value);
    }
    void windowDidClose(uint64_t presentation);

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
    std::unique_ptr<OnboardingWindow> window_;
    // Counts presentations, so that a late close of an earlier window ends nothing.
    uint64_t presentation_ = 0;
    bool finished_ = false;
};

}  // namespace quiven
