// The device operations that hand one request to the device client and do little of their own:
// the token a device signs for itself, which the cloud exchanges for the device's own tokens, and
// the device's LBA formats.
#include "driverclient/DriverClient.h"
#include "driverclient/OperationFrame.h"

#include "device/DeviceClient.h"

namespace quiven {

void DriverClient::getAuthTokenForDevice(std::string fguid, TokenCompletion completion) const
{
    OperationFrame::completion(*this, Operation{"getAuthTokenForDevice"}, std::move(fguid), std::move(completion),
                               [](DeviceClient& device, TokenCompletion done) { device.getAuthToken(std::move(done)); });
}

QCoro::Task<std::expected<std::string, LocalizedError>> DriverClient::getAuthTokenForCurrentDevice(
    std::string fguid) const
{
    return OperationFrame::awaitable<std::string>(
        "getAuthTokenForCurrentDevice(fguid:)",
        [this, fguid = std::move(fguid)](TokenCompletion done) { getAuthTokenForDevice(fguid, std::move(done)); });
}

std::optional<std::vector<nvme_identify_lbaf>> DriverClient::getLBAFormatsForDevice(const std::string& fguid) const
{
    // The formats are read before a container is made, also of a device whose ports are down:
    // neither the attachment nor the owners are checked, and a miss is not worth a line.
    notificationQueue_.assertNotCurrent();
    return notificationQueue_.syncValue([&]() -> std::optional<std::vector<nvme_identify_lbaf>> {
        auto it = connectedDevicesPrivate_.find(fguid);
        if (it == connectedDevicesPrivate_.end())
            return std::nullopt;
        return it->second->lbaFormats();
    });
}

}  // namespace quiven
