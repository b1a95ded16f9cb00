// The device actions that wait for the cloud or for a flow of windows: register or unregister
// the device with the user's organisation, set it up, unlock its project. Each waits in a task on
// the main thread.
#include "ui/shell/MainViewController.h"

#include "account/RegistrationError.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "deviceaccount/registration/DriverClientRegistrationService.h"
#include "shell/Container.h"
#include "deviceapi/DriverError.h"
#include "driverclient/DriverClient.h"
#include "driverclient/RegistrationService.h"
#include "alert/UserAlert.h"
#include "onboarding/OnboardingManager.h"

#include <QCoroTask>

namespace quiven::shell {

void MainViewController::registerDeviceMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    std::optional<RegistrationStatus> status =
        DriverClientRegistrationService::getRegistrationStatusForDevice(dataSource->handle(), *fguid);
    // A device of another account or outside the user's organisation is refused before any
    // request is made.
    if (status && status->error)
        if (const auto* refusal = status->error->as<RegistrationError>())
            if (*refusal == RegistrationError::deviceRegisteredToAnotherAccount() ||
                *refusal == RegistrationError::deviceIsNotPartOfOrg()) {
                RegistrationService::showDeviceRegistrationResult(true, LocalizedError(RegistrationError(*refusal)));
                return;
            }
    const bool isRegistered = status && status->isRegistered.value_or(false);
    [](std::shared_ptr<DriverClient> client, std::string device, bool registered) -> QCoro::Task<void> {
        // Not one conditional expression of two awaits: g++ 12 destroys its result twice.
        std::optional<LocalizedError> error;
        if (registered)
            error = (co_await client->unregisterDevice(device)).error;
        else
            error = (co_await client->registerDevice(device)).error;
        RegistrationService::showDeviceRegistrationResult(!registered, error);
    }(dataSource, *fguid, isRegistered);
}

void MainViewController::setupDeviceMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid || !container)
        return;
    auto manager = container->resolve<OnboardingManager>();
    if (!manager)
        return;
    QPointer<MainViewController> weak(this);
    [](std::shared_ptr<OnboardingManager> onboarding, QPointer<MainViewController> controller,
       std::string device) -> QCoro::Task<void> {
        const bool show = co_await onboarding->startDeviceSetup(device);
        if (!show)
            co_return;
        QWidget* top = controller ? controller->window() : nullptr;
        onboarding->present(top != controller.data() ? top : nullptr);
    }(manager, weak, *fguid);
}

void MainViewController::deviceUnlockMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    std::shared_ptr<ProvisioningService> service = container ? container->resolve<ProvisioningService>() : nullptr;
    std::optional<std::string> projId;
    if (service)
        if (auto log = dataSource->getProjectLogForDevice(*fguid); log && log->projects && !log->projects->empty())
            projId = log->projects->begin()->first;
    if (service && projId) {
        [](std::shared_ptr<ProvisioningService> provisioning, std::string device, std::string project) -> QCoro::Task<void> {
            // The provisioning service shows its own progress and failures.
            (void)co_await provisioning->unlockProjectOnDevice(device, project, true);
        }(service, *fguid, *projId);
        return;
    }
    UserAlert::show({.title = "", .message = DriverError::projectDNE.localizedDescription()});
}

}  // namespace quiven::shell
