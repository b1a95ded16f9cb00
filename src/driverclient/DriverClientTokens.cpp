// The device operations that hand one request to the device client and do little of their own:
// the token a device signs for itself, which the cloud exchanges for the device's own tokens, the
// device's LBA formats, raw log pages, the fault reset, the scrub progress, the subsystem resets,
// the firmware download and whether the device's ports are daisy-chained.
#include "driverclient/DriverClient.h"
#include "driverclient/OperationFrame.h"

#include "device/DeviceClient.h"
#include "foundation/iokit/IOKitHelpers.h"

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
        std::shared_ptr<DeviceClient> device = knownDevice(fguid);
        if (!device)
            return std::nullopt;
        return device->lbaFormats();
    });
}

void DriverClient::getLogPageForDevice(std::string fguid, uint8_t lid, BytesCompletion completion) const
{
    OperationFrame::completion(*this, Operation{"getLogPageForDevice"}, std::move(fguid), std::move(completion),
                               [lid](DeviceClient& device, BytesCompletion done) {
                                   device.readLogPage(lid, std::nullopt, std::nullopt, std::move(done));
                               });
}

void DriverClient::resetFaultsForDevice(std::string fguid, ErrorCompletion completion) const
{
    OperationFrame::completion(*this, Operation{"resetFaultsForDevice"}, std::move(fguid), std::move(completion),
                               [](DeviceClient& device, ErrorCompletion done) { device.resetFaults(std::move(done)); });
}

std::optional<platform::combine::AnyPublisher<ScrubInfo>> DriverClient::scrubProgressPublisherForDevice(
    const std::string& fguid) const
{
    using Publisher = platform::combine::AnyPublisher<ScrubInfo>;
    notificationQueue_.assertNotCurrent();
    std::optional<platform::combine::CurrentValueSubject<ScrubInfo>> subject;
    notificationQueue_.sync([&] {
        if (DeviceClient* device =
                OperationFrame::lookUp(*this, Operation{"scrubProgressPublisherForDevice"}, fguid, true))
            subject.emplace(device->scrubProgressSubject());
    });
    if (!subject)
        return std::nullopt;
    // The copy shares the device client's subject and keeps it alive after a detach. Every value
    // goes through the main queue first, also to a subscriber that names a queue of its own.
    return Publisher([subject = *subject](Publisher::Handler handler, std::optional<platform::dispatch::Queue> queue) {
        auto main = platform::dispatch::Queue::main();
        if (!queue)
            return subject.sink(main, std::move(handler));
        return subject.sink(main, [queue = *queue, handler = std::move(handler)](const ScrubInfo& value) {
            queue.async([handler, value] { handler(value); });
        });
    });
}

Awaited<void> DriverClient::resetDevice(std::string fguid, DeviceNSSR nssr) const
{
    return OperationFrame::awaitable<void>("resetDevice(fguid:nssr:)",
                                           [this, fguid = std::move(fguid), nssr](ErrorCompletion done) {
                                               resetDevice(fguid, nssr, std::move(done));
                                           });
}

void DriverClient::resetDevice(std::string fguid, DeviceNSSR nssr, ErrorCompletion completion) const
{
    OperationFrame::completion(*this, Operation{"resetDevice"}, std::move(fguid), std::move(completion),
                               [nssr](DeviceClient& device, ErrorCompletion done) {
                                   device.resetDevice(nssr, std::move(done));
                               });
}

void DriverClient::updateFirmwareOnDevice(std::string fguid, std::filesystem::path url,
                                          FirmwareCompletion completion) const
{
    // The frame's own failures carry no GUID; the caller gets the one it gave back.
    FirmwareCompletion answer = [fguid, completion = std::move(completion)](std::string guid,
                                                                            std::optional<LocalizedError> error) {
        completion(guid.empty() ? fguid : std::move(guid), std::move(error));
    };
    OperationFrame::completion(*this, Operation{"updateFirmwareOnDevice"}, std::move(fguid), std::move(answer),
                               [url = std::move(url)](DeviceClient& device, FirmwareCompletion done) {
                                   device.updateFirmware(url.string(), std::move(done));
                               });
}

bool DriverClient::deviceDaisyChained(const std::string& fguid) const
{
    return OperationFrame::snapshot<bool>(
        *this, Operation{.name = "deviceDaisyChained", .shortLines = true}, fguid, false,
        [](const DeviceClient& device) {
            // Every port is looked at, whatever its state; one chained port is enough.
            bool chained = false;
            for (const auto& [cntlid, port] : device.connectedPorts())
                if (port.service() && isPortDaisyChained(*port.service()))
                    chained = true;
            return chained;
        });
}

}  // namespace quiven
