/*
 * Builds the model and settles, once and up front, whether the action needs the device password
 * and whether the device is managed. create is the way in; the constructor asks the driver client
 * and lets needsDevicePassword weigh the answers.
 */
#include "ui/dialogs/DestructiveActionViewModel.h"

#include "driverclient/DriverClient.h"
#include "logpages/LogFWInfo.h"

namespace quiven {

std::shared_ptr<DestructiveActionViewModel> DestructiveActionViewModel::create(std::shared_ptr<DriverClient> dataSource,
                                                                               DestructiveActionType actionType,
                                                                               std::string fguid,
                                                                               std::optional<std::string> nguid)
{
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<DestructiveActionViewModel>(
        new DestructiveActionViewModel(std::move(dataSource), std::move(actionType), std::move(fguid), std::move(nguid)));
}

DestructiveActionViewModel::DestructiveActionViewModel(std::shared_ptr<DriverClient> dataSource,
                                                       DestructiveActionType actionType, std::string fguid,
                                                       std::optional<std::string> nguid)
    : dataSource_(std::move(dataSource)), actionType_(std::move(actionType)), fguid_(std::move(fguid))
{
    DriverClient* client = dataSource_.get();
    // A null client yields no firmware record and an unprotected answer of false, so the model
    // then asks for a password and counts as unmanaged.
    needDevicePwd_ = needsDevicePassword(client ? client->getFWInfoForDevice(fguid_) : std::nullopt,
                                         [&] { return client && client->isDeviceUnprotected(fguid_); });
    isDeviceManaged_ = client && client->isDevicePasskeyProtected(fguid_);
    nguid_ = std::move(nguid);
}

bool DestructiveActionViewModel::needsDevicePassword(const std::optional<LogFWInfo>& fwinfo,
                                                     const std::function<bool()>& isUnprotected)
{
    // The firmware's value wins and isUnprotected is not called: 0 gives false, 1 gives true.
    if (fwinfo && fwinfo->tpm && fwinfo->tpm->pwd)
        return *fwinfo->tpm->pwd != 0;
    return !isUnprotected();
}

}  // namespace quiven
