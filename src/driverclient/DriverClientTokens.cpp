// The token a device signs for itself, which the cloud exchanges for the device's own tokens.
#include "driverclient/DriverClient.h"
#include "driverclient/OperationFrame.h"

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

}  // namespace quiven
