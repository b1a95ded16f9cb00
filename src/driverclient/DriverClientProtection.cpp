// Whether a device is protected by a passkey, by a password or not at all, and whether a
// container's password is inherited from an unprotected device. A device's records are read in
// one hop, as its client holds them, without copies (they all come from the same refresh); a
// device not there is judged as one without records. The rules are pure.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "driverclient/OperationFrame.h"
#include "driverclient/ProtectionRules.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/NSInfo.h"

namespace quiven {

bool DriverClient::isDevicePasskeyProtected(const std::string& fguid) const
{
    return OperationFrame::snapshot<bool>(*this, Operation{"isDevicePasskeyProtected"}, fguid,
                                          passkeyProtected(std::nullopt, std::nullopt), [](const DeviceClient& device) {
                                              return passkeyProtected(device.hwconf(), device.fwinfo());
                                          });
}

bool DriverClient::isDevicePasswordProtected(const std::string& fguid) const
{
    return OperationFrame::snapshot<bool>(
        *this, Operation{"isDevicePasswordProtected"}, fguid,
        passwordProtected(VendorVersion{}, std::nullopt, std::nullopt), [&](const DeviceClient& device) {
            return passwordProtected(deviceFWVersionPrivate(device, fguid), device.hwconf(), device.fwinfo());
        });
}

bool DriverClient::isDeviceUnprotected(const std::string& fguid) const
{
    return OperationFrame::snapshot<bool>(*this, Operation{"isDeviceUnprotected"}, fguid,
                                          unprotected(std::nullopt, std::nullopt), [](const DeviceClient& device) {
                                              return unprotected(device.hwconf(), device.fwinfo());
                                          });
}

bool DriverClient::isContainerPasswordInherited(const std::string& fguid, const std::string& nguid) const
{
    auto hwconf = getHWConfForDevice(fguid);
    auto fwinfo = getFWInfoForDevice(fguid);
    auto container = getNSInfoForContainer(fguid, nguid);
    return passwordInherited(hwconf, fwinfo, container);
}

}  // namespace quiven
