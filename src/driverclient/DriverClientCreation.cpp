// A new container in three calls: the creation, which leaves the new disk claimed by this process
// and answers once the device's records show the container; the GUID of that disk from the
// registry; and the format, which releases the claim and, but for a raw container, formats it.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "driverclient/ForcedCapture.h"
#include "driverclient/OperationFrame.h"
#include "device/RegistryText.h"
#include "foundation/host/AppLog.h"
#include "platform/diskarbitration/DiskArbitration.h"

#include <QCoroTask>

#include <fmt/format.h>

namespace quiven {

namespace da = platform::diskarbitration;
namespace iok = platform::iokit;

namespace {

using NameCompletion = CompletionFor<std::optional<std::string>>::type;

// The body holds the client until it has run: there is no "no driver object" case.
constexpr Operation kCreate{"createContainerOnDevice", true, false, true};

}  // namespace

Awaited<std::optional<std::string>> DriverClient::createContainerOnDevice(std::string fguid, NewContainer container)
{
    std::shared_ptr<DriverClient> self = handle_.lock();
    // The task is made before the await, its lambda outside the await expression: g++ 12
    // destroys a lambda made within one twice.
    auto creation = OperationFrame::awaitable<std::optional<std::string>>(
        "createContainerOnDevice(fguid:container:)", [&](NameCompletion done) {
            OperationFrame::completion(
                *this, kCreate, fguid, std::move(done),
                [=](DeviceClient& device, NameCompletion done) {
                    device.createContainer(
                        container, [done](std::optional<std::string> bsdName, std::optional<LocalizedError> error) {
                            // The command can succeed while the claim of its disk failed: then
                            // there is no disk to format, and the caller must not think there is
                            // one. The container itself stays, as the next refresh shows.
                            if (!error && (!bsdName || bsdName->empty())) {
                                appLog().log("createContainerOnDevice: no disk for the new container");
                                error = LocalizedError(DriverError::containerDNE);
                            }
                            done(std::move(bsdName), std::move(error));
                        });
                });
        });
    auto created = co_await creation;
    if (created && self)
        startForcedCapture(self, fguid, VorcastTrigger::containerCreation);
    co_return created;
}

void DriverClient::formatContainerOnDevice(const std::string& fguid, const std::string& name,
                                           const std::string& bsdName, const std::string& type,
                                           ErrorCompletion completion)
{
    OperationFrame::completion(*this, Operation{"formatContainerOnDevice", false}, fguid, std::move(completion),
                               [name, bsdName, type](DeviceClient& device, ErrorCompletion done) {
                                   device.formatContainer(name, bsdName, type, std::move(done));
                               });
}

Awaited<void> DriverClient::formatContainerOnDevice(std::string fguid, std::string name, std::string bsdName,
                                                    std::string type)
{
    return OperationFrame::awaitable<void>("formatContainerOnDevice(fguid:name:bsdName:type:)",
                                           [this, fguid, name, bsdName, type](ErrorCompletion done) {
                                               formatContainerOnDevice(fguid, name, bsdName, type, std::move(done));
                                           });
}

std::optional<std::string> DriverClient::getContainerGUID(const std::string& bsdName) const
{
    notificationQueue_.assertNotCurrent();
    return notificationQueue_.syncValue([&]() -> std::optional<std::string> {
        da::DASessionRef session = da::DASessionCreate(nullptr);
        if (!session) {
            appLog().log("failed to get DA session");
            return std::nullopt;
        }
        da::DADiskRef disk = da::DADiskCreateFromBSDName(nullptr, session, bsdName.c_str());
        if (!disk) {
            appLog().log("failed to get disk");
            return std::nullopt;
        }
        iok::io_service_t media = da::DADiskCopyIOMedia(disk);
        std::optional<std::string> guid;
        if (media) {
            guid = registryText(media, "guid");
            iok::IOObjectRelease(media);
        }
        return guid;
    });
}

}  // namespace quiven
