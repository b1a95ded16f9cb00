// Hand-overs of containers between the hosts of one device: starting and cancelling them, and the
// events the status application relays. The device client builds the commands and follows the
// device's hand-over jobs; the driver client only finds it.
#include "driverclient/DriverClient.h"

#include "driverclient/OperationFrame.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

namespace {

// The events the status application hands on to the desktop application: those that need the
// user (a confirm request) or a password (an accept). It answers notify and eject itself.
constexpr uint32_t kRelayedConfirm = 1801, kRelayedAccept = 1803;

}  // namespace

void DriverClient::handoffContainer(const std::string& fguid, const std::string& nguid, const std::string& srcId,
                                    const std::string& dstId, HandoffType type, HandoffCompletion completion)
{
    OperationFrame::completion(*this, Operation{"handoffContainer", false}, fguid, std::move(completion),
                               [=](DeviceClient& device, HandoffCompletion done) {
                                   device.handoffContainer(nguid, srcId, dstId, type, std::move(done));
                               });
}

void DriverClient::handoffCancelOnDevice(const std::string& fguid, uint32_t jobid, HandoffCompletion completion)
{
    OperationFrame::completion(*this, Operation{"handoffCancelOnDevice", false}, fguid, std::move(completion),
                               [jobid](DeviceClient& device, HandoffCompletion done) {
                                   device.handoffCancel(jobid, std::move(done));
                               });
}

void DriverClient::handoffNotifiedOnDevice(const std::string& fguid, uint16_t cntlid, uint32_t code, uint8_t lid)
{
    notificationQueue_.async([weak = handle(), fguid, cntlid, code, lid] {
        std::shared_ptr<DriverClient> self = weak.lock();
        if (!self) {
            appLog().log("handoffNotifiedOnDevice: no driver object");
            return;
        }
        if (std::shared_ptr<DeviceClient> device = self->knownDevice(fguid)) {
            const auto& ports = device->connectedPorts();
            if (auto port = ports.find(cntlid); port != ports.end()) {
                // The notification's sender is not the device: an event that would make this
                // host give up a container is never taken from it.
                if (code != kRelayedConfirm && code != kRelayedAccept) {
                    appLog().log(fmt::format("handoffNotifiedOnDevice: code {} is not relayed, dropped", code));
                    return;
                }
                const DriverPort copy = port->second;
                device->handleHandoffEvent(copy, code, lid);
                return;
            }
        }
        appLog().log(fmt::format("handoffNotifiedOnDevice: no attached device with fguid {} cntlid {}", fguid, cntlid));
    });
}

}  // namespace quiven
