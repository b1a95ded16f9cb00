// The onboarding manager's device set-up operations: the device being set up, its cloud
// registration, its first power-on time and mode, its name and password (and that password in
// the keychain), its container, its provisioning into a project, its name in the cloud, and the
// set-up plan the user chose.
#include "onboarding/OnboardingManager.h"

#include "account/UserAccountManager.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "deviceaccount/registration/CloudRequestError.h"
#include "deviceaccount/registration/DriverClientRegistrationService.h"
#include "cloud/api/QuivenAPIService.h"
#include "cloud/models/DeviceModifyRequestDTO.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/logger/Logger.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include <utility>

namespace quiven {

namespace {

// Only logs. The callers decide what the failure means: registerDeviceIfNeeded() ends with it,
// while configureDeviceCredentials() carries on.
void logRegistrationFailure(const std::string& fguid, const LocalizedError& error)
{
    Logger::shared().logError("Device registration for " + fguid + " failed: " + error.localizedDescription(),
                              LogCategory::onboarding);
}

}  // namespace

// Turns the missing device into currentDeviceUnavailable, so a caller can pass the error straight
// on instead of choosing one for an empty optional.
std::expected<OnboardingDeviceContext, LocalizedError> OnboardingManager::currentDevice() const
{
    std::optional<OnboardingDeviceContext> device = setupQueueDevice();
    if (!device)
        return std::unexpected(LocalizedError(ManagerError(ManagerError::currentDeviceUnavailable)));
    return std::move(*device);
}

// Three outcomes must be told apart: an error, a recovery code, and success without a code. The
// last covers being signed out as well as a registration that carries no code, so an empty
// optional is no proof that the device is registered.
QCoro::Task<OnboardingManager::RegistrationResult> OnboardingManager::registerDeviceIfNeeded(std::string fguid,
                                                                                          SetupPlan plan)
{
    // The coroutine frame owns a reference to the manager, because the last outside owner may let
    // go while a co_await is pending and the members are used again afterwards. The other
    // coroutines here do the same.
    auto self = shared_from_this();
    // Signed out there is no organisation to register with, and no code to hand back.
    if (!isSignIn)
        co_return std::nullopt;
    // A query without an answer ends the operation. It is not read as "not registered", which
    // would start a registration on an unknown state.
    RemoteRegistrationStatusResult result = co_await dataSource_->refreshRegistrationStatus(fguid);
    if (!result.isAnswered()) {
        const LocalizedError error = *result.error();
        Logger::shared().logError("Device registration status for " + fguid +
                                      " could not be verified: " + error.localizedDescription(),
                                  LogCategory::onboarding);
        co_return std::unexpected(error);
    }
    // An answered query can still carry an error of its own, so this second check is needed before
    // isRegistered is used.
    RegistrationStatus status = *result.status();
    if (status.error) {
        logRegistrationFailure(fguid, *status.error);
        co_return std::unexpected(*status.error);
    }
    // Kept without an announcement: the set-up goes on from here and tells the cloud itself.
    if (auto service = std::dynamic_pointer_cast<DriverClientRegistrationService>(dataSource_->registrationService()))
        service->storeRegistrationStatus(fguid, status);
    // Anything but true falls through to the registration below.
    if (status.isRegistered == true) {
        std::optional<std::string> code = status.details ? status.details->adminRecoveryCode : std::nullopt;
        // The managed plan cannot go on without the recovery code of a device that is registered
        // already. For example, registered without a code gives customerDeviceAlreadyRegistered
        // for managed, but success with an empty code for quick.
        if (plan == SetupPlan::managed && !code)
            co_return std::unexpected(LocalizedError(ManagerError(ManagerError::customerDeviceAlreadyRegistered)));
        co_return code;
    }
    // Reached only when the answered status did not say registered. The code is passed on as it
    // comes, for every plan, since the refusal above concerns earlier registrations only.
    RegistrationStatus registered = co_await dataSource_->registerDevice(fguid);
    if (registered.error) {
        logRegistrationFailure(fguid, *registered.error);
        co_return std::unexpected(*registered.error);
    }
    if (registered.isRegistered == true)
        co_return registered.details ? registered.details->adminRecoveryCode : std::nullopt;
    // Neither an error nor a confirmed registration: reported as a failure so that the caller does
    // not take silence for success.
    co_return std::unexpected(LocalizedError(ManagerError(ManagerError::deviceRegistrationFailed)));
}

QCoro::Task<OnboardingManager::StepResult> OnboardingManager::set1PODIfNeeded(std::string fguid)
{
    auto self = shared_from_this();
    const std::optional<LogHWConf> hwconf = dataSource_->getHWConfForDevice(fguid);
    // Only a pod that is present and 0 is written. An absent pod differs from an optional holding
    // 0, so it is skipped just like a pod that is already set, and skipping counts as success.
    if (!hwconf || hwconf->pod != std::optional<int64_t>(0))
        co_return StepResult{};
    co_return co_await dataSource_->set1PODOfDevice(fguid);
}

QCoro::Task<OnboardingManager::StepResult> OnboardingManager::applySetupMode(std::string fguid, SetupPlan plan)
{
    auto self = shared_from_this();
    const std::optional<LogHWConf> hwconf = dataSource_->getHWConfForDevice(fguid);
    // Only a negative mode is replaced. A mode of 0 or more has been chosen before and is kept,
    // whatever plan is passed in; a missing record or mode is left alone too.
    if (!hwconf || !hwconf->mode || *hwconf->mode >= 0)
        co_return StepResult{};
    co_return co_await dataSource_->setModeOfDevice(fguid, uint32_t(deviceMode(plan)));
}

QCoro::Task<OnboardingManager::StepResult> OnboardingManager::setDeviceName(std::string fguid, std::string name)
{
    auto self = shared_from_this();
    co_return co_await dataSource_->setNameOfDevice(std::move(fguid), std::move(name));
}

// The steps run in a fixed order: name, password, keychain, registration, refresh. A failed rename
// or password ends the operation before the keychain is touched, whereas a keychain or
// registration failure does not, so the result after that point is that of the final refresh.
QCoro::Task<OnboardingManager::StepResult> OnboardingManager::configureDeviceCredentials(std::string fguid,
                                                                                      std::string name,
                                                                                      std::string password,
                                                                                      bool savePassword)
{
    auto self = shared_from_this();
    // Read before the rename, which refreshes the device's records.
    const std::optional<LogFWInfo> fwinfo = dataSource_->getFWInfoForDevice(fguid);
    // The identifier is passed as a copy because each later step needs it again; the name is used
    // here for the last time and can be moved.
    if (auto named = co_await dataSource_->setNameOfDevice(fguid, std::move(name)); !named)
        co_return named;
    // The password is sent only when the record read above exists, has a tpm part and shows pwd as
    // 0. With pwd 1, or with no value, the device keeps what it has and no error is raised.
    if (fwinfo && fwinfo->tpm && fwinfo->tpm->pwd == std::optional<int64_t>(0)) {
        if (auto set = co_await dataSource_->setPasswordOfDevice(fguid, password); !set)
            co_return set;
    }
    if (savePassword) {
        // Stored under the device's identifier, the same key the removal below uses. A failure is
        // shown to the user but does not undo or fail the steps already done on the device.
        if (!KeychainPersistence::saveToKeychain(password, fguid, KeychainItem::password)) {
            UserAlert::Parameters alert;
            alert.style = AlertStyle::informational;
            alert.message = L10n::text("DEVICE_SETUP_PWD_SAVE",
                                       "Device password set, but the password was not saved to the keyring.",
                                       "Alert when the device password could not be kept in the keychain");
            alert.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "OK");
            // Modal on the main thread: returns once the user has dismissed it.
            UserAlert::show(std::move(alert));
        }
    } else {
        // The user chose not to keep it: neither now nor from an earlier set-up of the device.
        (void)KeychainPersistence::removeFromKeychain(fguid, KeychainItem::password);
    }
    // Registration is attempted without regard to sign-in, and its error is only logged, so the
    // name and password set above still count as done.
    RegistrationStatus registered = co_await dataSource_->registerDevice(fguid);
    if (registered.error)
        logRegistrationFailure(fguid, *registered.error);
    co_return co_await dataSource_->refreshDevices(std::nullopt, false, false);
}

QCoro::Task<OnboardingManager::StepResult> OnboardingManager::createContainer(std::string fguid,
                                                                           std::optional<std::string> password)
{
    auto self = shared_from_this();
    co_return co_await provisioningService_->createContainer(std::move(fguid), std::move(password));
}

QCoro::Task<OnboardingManager::StepResult> OnboardingManager::provisionDevice(std::string fguid)
{
    auto self = shared_from_this();
    co_return co_await provisioningService_->provisionDevice(std::move(fguid));
}

// The account comes first because its organisation identifier is an argument of the call. If no
// authorised account is available, its error is returned and the device is not touched.
QCoro::Task<OnboardingManager::StepResult> OnboardingManager::createProjectOnDevice(std::string fguid,
                                                                                 std::string projectId)
{
    auto self = shared_from_this();
    auto account = co_await userAccountManager_->authorizedAccount();
    if (!account)
        co_return std::unexpected(LocalizedError(account.error()));
    co_return co_await provisioningService_->createProjectOnDevice(std::move(fguid), std::move(projectId),
                                                                   account->orgId());
}

// Sends the name to the cloud record. Without a sign-in or an authorised account there is no
// record to change, so both count as success and a local set-up can end normally; only a failed
// request is an error.
QCoro::Task<OnboardingManager::StepResult> OnboardingManager::completeDeviceSetup(std::string fguid, std::string name)
{
    auto self = shared_from_this();
    if (!isSignIn)
        co_return StepResult{};
    auto account = co_await userAccountManager_->authorizedAccount();
    if (!account)
        co_return StepResult{};
    DeviceModifyRequestDTO request;
    request.deviceName = std::move(name);
    auto modified = co_await userAccountManager_->api().client().modifyDevice(std::move(fguid), account->orgId(),
                                                                             std::move(request));
    if (!modified)
        co_return std::unexpected(CloudRequestError::from(modified.error()));
    co_return StepResult{};
}

// An empty plan clears the choice. It also compares unequal to managed, so it takes the cancelling
// branch.
void OnboardingManager::selectSetupPlan(std::optional<SetupPlan> plan)
{
    OnboardingDeviceSetupState state = deviceSetup();
    state.chosenPlan = plan;
    setDeviceSetup(state);
    // Projects are needed by the managed plan alone. Leaving it stops a load still under way, and
    // the choice is stored before either call so that both find the new plan.
    if (plan == SetupPlan::managed)
        loadProjects();
    else
        cancelProjectLoading();
}

}  // namespace quiven
