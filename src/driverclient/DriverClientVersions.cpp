// The answers derived from one device's records rather than stored: the lowest vendor version of
// its ports, its firmware version, whether it runs its recovery firmware or still has to be set
// up, the hosts on its ports and the display data of a handoff session. Each reads the device
// client's cache; none talks to the device.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "driverclient/DeviceSetupRules.h"
#include "driverclient/OperationFrame.h"
#include "foundation/DisplayNames.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "platform/oslog/Immortal.h"

#include <fmt/format.h>

namespace quiven {

VendorVersion DriverClient::getDeviceVendorVersion(const std::string& fguid) const
{
    return OperationFrame::snapshot<VendorVersion>(
        *this, Operation{"getDeviceVendorVersion"}, fguid, VendorVersion{}, [&](const DeviceClient& device) {
            if (auto lowest = lowestVendorVersion(device.connectedPorts()))
                return *lowest;
            appLog().log(fmt::format("getDeviceVendorVersion: no vv sort for fguid {}", fguid));
            return VendorVersion{};
        });
}

VendorVersion DriverClient::deviceFWVersionPrivate(const DeviceClient& device, const std::string& fguid)
{
    // Within the ranges of the three parts only; a text beyond them reads as unknown.
    if (auto version = device.firmwareVersion())
        return *version;
    appLog().log(fmt::format("getDeviceFWVersion: no fwinfo version for device with fguid {}", fguid));
    return VendorVersion{};
}

VendorVersion DriverClient::getDeviceFWVersion(const std::string& fguid) const
{
    return OperationFrame::snapshot<VendorVersion>(
        *this, Operation{"getDeviceFWVersion"}, fguid, VendorVersion{},
        [&](const DeviceClient& device) { return deviceFWVersionPrivate(device, fguid); });
}

std::optional<bool> DriverClient::getDeviceDFUState(const std::string& fguid) const
{
    return OperationFrame::snapshot<std::optional<bool>>(
        *this, Operation{"getDeviceDFUState"}, fguid, std::nullopt,
        [](const DeviceClient& device) { return recoveryState(device.fwinfo()); });
}

bool DriverClient::deviceNeedsSetup(const std::string& fguid) const
{
    // The records as the device client holds them, read in one hop without copies: they all
    // come from the same refresh. A device not there is judged as one without records.
    return OperationFrame::snapshot<bool>(
        *this, Operation{"deviceNeedsSetup"}, fguid, needsSetup(VendorVersion{}, std::nullopt, std::nullopt, false),
        [&](const DeviceClient& device) {
            return needsSetup(deviceFWVersionPrivate(device, fguid), device.hwconf(), device.fwinfo(),
                              recoveryState(device.fwinfo()).value_or(false));
        });
}

std::map<std::string, std::string> DriverClient::getHostsForDevice(
    const std::string& fguid, bool excludeSelf, const std::vector<CtlrPortDriverPrefix>& excludeDrivers) const
{
    notificationQueue_.assertNotCurrent();
    const std::optional<std::string> self = kextHostID();
    if (!self)
        return {};
    return OperationFrame::snapshot<HostNames>(
        *this, Operation{"getHostsForDevice"}, fguid, HostNames(), [&](const DeviceClient& device) {
            const auto& page = device.ctlrPortInfo();
            if (!page) {
                appLog().log("getHostsForDevice: no info available");
                return HostNames();
            }
            return hostsOfPorts(*page, self, excludeSelf, excludeDrivers);
        });
}

HandoffSessionMetadata DriverClient::getHandoffMetadata(const HandoffConfig& config) const
{
    std::shared_ptr<DriverClient> self = handle_.lock();
    return notificationQueue_.syncValue([&] { return handoffMetadata(config); });
}

HandoffSessionMetadata DriverClient::handoffMetadata(const HandoffConfig& config) const
{
    notificationQueue_.assertCurrent();
    std::string name = containerName(getNSInfoForContainerPrivate(config.fguid, config.nguid), config.nguid);
    const auto& devices = connectedDevicesPrivate_;
    auto it = devices.find(config.fguid);
    static const platform::oslog::Immortal<std::optional<LogPortInfo>> none;
    return handoffMetadataOf(config, std::move(name), it == devices.end() ? (*none) : it->second->ctlrPortInfo());
}

}  // namespace quiven
