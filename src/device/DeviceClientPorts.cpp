// The device client's ports and container namespaces: the four matching-notification handlers,
// the operations they call, and the choice of the port a command goes through.
#include "device/DeviceClient.h"

#include "device/RegistryText.h"

#include "deviceapi/DriverClientBase.h"
#include "driver/DriverInterface.h"
#include "driver/nvme_regs.h"
#include "foundation/host/AppLog.h"

#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace quiven {

namespace iok = platform::iokit;

namespace {

// Takes every service out of the iterator (the notification is armed again only once it is
// empty), hands each to the step and lets go of the iterator's reference.
template <class Step>
void eachService(iok::io_iterator_t iterator, Step step)
{
    // IOIteratorNext returns 0 when the iterator is empty, which ends the loop. Each service is
    // released right after its step, so a step that keeps one must retain it, as addPort does.
    while (iok::io_object_t service = iok::IOIteratorNext(iterator)) {
        step(service);
        iok::IOObjectRelease(service);
    }
}

// The controller's vendor version from its register block; 0.0.0 when the read fails or the
// driver returns the short block without it.
VendorVersion readVendorVersion(driver_con connection, uint16_t cntlid)
{
    constexpr size_t kRegisterBufferSize = 4096;
    void* buffer = std::aligned_alloc(static_cast<size_t>(sysconf(_SC_PAGESIZE)), kRegisterBufferSize);
    if (!buffer)
        return {};
    // Cleared first because the driver may fill just a part of the block; a version field it
    // leaves out then reads as 0.
    std::memset(buffer, 0, kRegisterBufferSize);
    VendorVersion version;
    // A failed read is logged and leaves the default version. The port is still added, as the
    // version is not needed to use it.
    if (int r = driver_cmd_read_register(connection, cntlid, buffer); r != 0) {
        appLog().log(fmt::format("addPort: failed to get ctlr regs: {:x}", static_cast<uint32_t>(r)));
    } else {
        nvme_regs regs;
        // Copied into a structure of its own, so the fields are not read through a pointer cast
        // onto raw memory.
        std::memcpy(&regs, buffer, sizeof regs);
        version = VendorVersion::fromRawValue(regs.nvme_reg_vv);
    }
    std::free(buffer);
    return version;
}

}  // namespace

// Every device client sees every device's ports and namespaces and logs a line for each one of
// another device: each handler's lines go to the log store together.
void DeviceClient::portAddedCallback(void* context, iok::io_iterator_t iterator)
{
    if (!context)
        return;
    auto* self = static_cast<DeviceClient*>(context);
    platform::oslog::ScopedBatch lines;
    eachService(iterator, [self](iok::io_object_t service) {
        // A port that was taken in leads to a refresh of the device. For the others, such as
        // another device's port or a controller already known, the change is passed on directly.
        if (auto fguid = self->addPort(service))
            self->driver()->enqueueRefresh(*fguid, false, nullptr);
        else
            self->notify(DriverChange::portAdded);
    });
}

void DeviceClient::portRemovedCallback(void* context, iok::io_iterator_t iterator)
{
    if (!context)
        return;
    auto* self = static_cast<DeviceClient*>(context);
    platform::oslog::ScopedBatch lines;
    eachService(iterator, [self](iok::io_object_t service) {
        // The notification follows whether or not the port was this device's, because removePort
        // returns no result.
        self->removePort(service);
        self->notify(DriverChange::portRemoved);
    });
}

void DeviceClient::storageAddedCallback(void* context, iok::io_iterator_t iterator)
{
    if (!context)
        return;
    auto* self = static_cast<DeviceClient*>(context);
    platform::oslog::ScopedBatch lines;
    eachService(iterator, [self](iok::io_object_t service) {
        // As with removals, the change is announced for every service taken out of the iterator,
        // including those addStorageDevice turned down.
        self->addStorageDevice(service);
        self->notify(DriverChange::storageAdded);
    });
}

void DeviceClient::storageRemovedCallback(void* context, iok::io_iterator_t iterator)
{
    if (!context)
        return;
    auto* self = static_cast<DeviceClient*>(context);
    platform::oslog::ScopedBatch lines;
    eachService(iterator, [self](iok::io_object_t service) {
        self->removeStorageDevice(service);
        self->notify(DriverChange::storageRemoved);
    });
}

// Takes a port in if it carries this device's fguid and its controller id is new. The returned
// fguid means "added"; an empty result covers a missing fguid, another device's port and a
// duplicate.
std::optional<std::string> DeviceClient::addPort(Handle service)
{
    queue_.assertCurrent();
    auto fguid = registryText(service, "fguid");
    if (!fguid) {
        appLog().log("addPort: no fguid found");
        return std::nullopt;
    }
    if (*fguid != deviceFGUID_) {
        appLog().log(fmt::format("addPort: port fguid {} != device fguid {}", *fguid, deviceFGUID_));
        return std::nullopt;
    }
    DriverPort port(service, *fguid);
    // The entry already there wins. Leaving here, before anything is retained or registered, means
    // there is nothing to undo.
    if (connectedPorts_.count(port.cntlid())) {
        appLog().log(fmt::format("addPort: connectedPorts contains cntlid {}", port.cntlid()));
        return std::nullopt;
    }
    iok::io_object_t notification = 0;
    // Without the interest notification the port can still carry commands, so a failure is logged
    // and the handle is set to 0, which releasePort knows to skip.
    if (auto r = iok::IOServiceAddInterestNotification(driver()->notificationPort(), service, iok::kIOGeneralInterest,
                                                       &DeviceClient::aerCallback, selfPointer_, &notification);
        r != iok::kIOReturnSuccess) {
        appLog().log(fmt::format("addPort: failed to install interest notification: {:x}", static_cast<uint32_t>(r)));
        notification = 0;
    }
    port.setNotification(notification);
    // The notification and the version are set before the port goes into the map, because the map
    // receives a copy and later changes to `port` would be lost.
    port.setVendorVer(readVendorVersion({userClientVersion_, connectHandle_}, port.cntlid()));
    // eachService gives up the iterator's reference after this step, so the map's entry needs one
    // of its own. releasePort lets go of it.
    iok::IOObjectRetain(service);
    connectedPorts_.emplace(port.cntlid(), port);
    refreshJobs(0x0703);
    std::weak_ptr<DeviceClient> weak = weak_from_this();
    // The formats arrive after addPort has returned, so lbaFormats_ may be empty or from an
    // earlier read for a while. A failure is logged and leaves the former value.
    readLBAFormats([weak](std::optional<LBAFormats> formats, std::optional<LocalizedError> error) {
        auto self = weak.lock();
        if (!self)
            return;
        if (error)
            appLog().log("addPort: failed to get ctlr LBA formats: " + error->localizedDescription());
        else
            self->lbaFormats_ = std::move(formats);
    });
    return fguid;
}

void DeviceClient::removePort(Handle service)
{
    queue_.assertCurrent();
    auto fguid = registryText(service, "fguid");
    if (!fguid) {
        appLog().log("removePort: no fguid found");
        return;
    }
    if (*fguid != deviceFGUID_) {
        appLog().log(fmt::format("removePort: port fguid {} != device fguid {}", *fguid, deviceFGUID_));
        return;
    }
    // A port object is made from the departing service just to learn its controller id, which is
    // the key in connectedPorts_.
    uint16_t cntlid = DriverPort(service, *fguid).cntlid();
    auto it = connectedPorts_.find(cntlid);
    if (it == connectedPorts_.end()) {
        appLog().log(fmt::format("removePort: connectedPorts does not contain cntlid {}", cntlid));
        return;
    }
    // Copied out before the erase, which destroys the entry; the handles are still needed for the
    // release.
    DriverPort port = it->second;
    connectedPorts_.erase(it);
    releasePort(port);
}

// Gives back what addPort acquired: the retained service and the interest notification. It does
// not touch connectedPorts_, so the caller must take the entry out and call this once per port.
void DeviceClient::releasePort(const DriverPort& port)
{
    if (port.service())
        iok::IOObjectRelease(*port.service());
    if (port.notification() != 0)
        iok::IOObjectRelease(port.notification());
}

void DeviceClient::addStorageDevice(Handle service)
{
    queue_.assertCurrent();
    auto fguid = registryText(service, "fguid");
    if (!fguid) {
        appLog().log("addStorageDevice: no fguid found");
        return;
    }
    if (*fguid != deviceFGUID_) {
        appLog().log(fmt::format("addStorageDevice: fguid {} != device fguid {}", *fguid, deviceFGUID_));
        return;
    }
    auto guid = registryText(service, "guid");
    if (!guid) {
        appLog().log("addStorageDevice: no ns guid found");
        return;
    }
    // A GUID seen before keeps its StorageDevice, and the new service is attached if none is at
    // present. With one still attached, the second is logged and ignored.
    if (auto it = storageDevices_.find(*guid); it != storageDevices_.end()) {
        if (it->second->storageService() == 0)
            it->second->attach(service);
        else
            appLog().log("addStorageDevice: second service found for " + *guid);
        return;
    }
    storageDevices_[*guid] = StorageDevice::make(*guid, service, NSInfo(), weak_from_this(), driverHandle_);
}

// Detaches the service but leaves the entry in the map, so a namespace that comes back finds its
// old object in addStorageDevice. The fguid is not compared here: the lookup by GUID already sorts
// out another device's namespaces.
void DeviceClient::removeStorageDevice(Handle service)
{
    queue_.assertCurrent();
    auto guid = registryText(service, "guid");
    if (!guid) {
        appLog().log("removeStorageDevice: no guid found");
        return;
    }
    if (auto it = storageDevices_.find(*guid); it != storageDevices_.end())
        it->second->detach();
    else
        appLog().log("removeStorageDevice: storageDevices does not contain " + *guid);
}

// Chooses a port in state PS_QRUN. A given controller id is binding: with port 1 stopped and port
// 2 running, asking for 1 gives nothing, while asking without an id gives port 2. The result is a
// copy, so later changes to the map do not affect it.
std::optional<DriverPort> DeviceClient::runningPort(std::optional<uint16_t> cntlid) const
{
    queue_.assertCurrent();
    if (cntlid) {
        auto it = connectedPorts_.find(*cntlid);
        if (it != connectedPorts_.end() && it->second.state() == PortState::PS_QRUN)
            return it->second;
        return std::nullopt;
    }
    // The first running port in the map's order is taken, with no balancing between several.
    for (const auto& [id, port] : connectedPorts_)
        if (port.state() == PortState::PS_QRUN)
            return port;
    return std::nullopt;
}

}  // namespace quiven
