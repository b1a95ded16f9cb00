// Whether a device is protected by a passkey, by a password or not at all, and whether a
// container's password is inherited from an unprotected device. Each record is read through its
// own snapshot (one hop each), then the rule decides on the caller's thread.
#include "driverclient/DriverClient.h"

#include "driverclient/ProtectionRules.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/NSInfo.h"

namespace quiven {

bool DriverClient::isDevicePasskeyProtected(const std::string& fguid) const
{
    auto hwconf = getHWConfForDevice(fguid);
    auto fwinfo = getFWInfoForDevice(fguid);
    return passkeyProtected(hwconf, fwinfo);
}

bool DriverClient::isDevicePasswordProtected(const std::string& fguid) const
{
    VendorVersion firmware = getDeviceFWVersion(fguid);
    auto hwconf = getHWConfForDevice(fguid);
    auto fwinfo = getFWInfoForDevice(fguid);
    return passwordProtected(firmware, hwconf, fwinfo);
}

bool DriverClient::isDeviceUnprotected(const std::string& fguid) const
{
    auto hwconf = getHWConfForDevice(fguid);
    auto fwinfo = getFWInfoForDevice(fguid);
    return unprotected(hwconf, fwinfo);
}

bool DriverClient::isContainerPasswordInherited(const std::string& fguid, const std::string& nguid) const
{
    auto hwconf = getHWConfForDevice(fguid);
    auto fwinfo = getFWInfoForDevice(fguid);
    auto container = getNSInfoForContainer(fguid, nguid);
    return passwordInherited(hwconf, fwinfo, container);
}

}  // namespace quiven
