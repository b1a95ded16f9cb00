// The six IOKit matching notifications of the driver client and the handlers behind them:
// devices attach and detach their device clients, the maker's controllers bound to another
// driver are counted for the error callbacks, and every controller port is kept in allPorts.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "device/RegistryText.h"
#include "driverclient/RegistrationService.h"
#include "foundation/DisplayNames.h"
#include "foundation/host/AppLog.h"
#include "foundation/preferences/Preferences.h"

#include <QCoroTask>

#include <algorithm>
#include <fmt/format.h>
#include <string_view>

namespace quiven {

namespace iok = platform::iokit;
using platform::dispatch::Queue;

namespace {

// The name a controller's parent has when the controller is one of the maker's.
constexpr std::string_view kMakerControllerPrefix = "pci" QUIVEN_PCI_VENDOR_ID;

// Hands every service of the iterator to the handler, then the change (if any) to the change
// callbacks, also when the handler skipped the service; drained, the notification is armed
// again. The client is held for the whole run.
void drainNotification(void* context, iok::io_iterator_t iterator, void (DriverClient::*handler)(iok::io_object_t),
                       std::optional<DriverChange> change)
{
    if (!context)
        return;
    std::shared_ptr<DriverClient> self = static_cast<DriverClient*>(context)->shared_from_this();
    while (iok::io_object_t service = iok::IOIteratorNext(iterator)) {
        ((*self).*handler)(service);
        if (change)
            self->notify(*change);
        iok::IOObjectRelease(service);
    }
}

}  // namespace

void DriverClient::deviceAddedCallback(void* context, iok::io_iterator_t iterator)
{
    drainNotification(context, iterator, &DriverClient::attachDevice, DriverChange::deviceAdded);
}

void DriverClient::deviceRemovedCallback(void* context, iok::io_iterator_t iterator)
{
    drainNotification(context, iterator, &DriverClient::detachDevice, DriverChange::deviceRemoved);
}

void DriverClient::wrongDriverAddedCallback(void* context, iok::io_iterator_t iterator)
{
    drainNotification(context, iterator, &DriverClient::wrongDriverAdded, std::nullopt);
}

void DriverClient::wrongDriverRemovedCallback(void* context, iok::io_iterator_t iterator)
{
    drainNotification(context, iterator, &DriverClient::wrongDriverRemoved, std::nullopt);
}

void DriverClient::portAddedCallback(void* context, iok::io_iterator_t iterator)
{
    drainNotification(context, iterator, &DriverClient::portAdded, std::nullopt);
}

void DriverClient::portRemovedCallback(void* context, iok::io_iterator_t iterator)
{
    drainNotification(context, iterator, &DriverClient::portRemoved, std::nullopt);
}

void DriverClient::attachDevice(Handle service)
{
    notificationQueue_.assertCurrent();
    auto fguid = registryText(service, "fguid");
    if (!fguid) {
        appLog().log("attachDevice: no fguid found");
        return;
    }
    if (connectedDevicesPrivate_.count(*fguid)) {
        appLog().log(fmt::format("attachDevice: connectedDevicesPrivate contains {}", *fguid));
        return;
    }
    auto device = std::make_shared<DeviceClient>(shared_from_this(), *fguid);
    connectedDevicesPrivate_[*fguid] = device;
    if (shouldNotify_) {
        // A device that comes back shows its faults again.
        Preferences::quivenHideFaultsForDevices().modify([&](std::optional<Preferences::Strings>& hidden) {
            if (hidden)
                std::erase(*hidden, *fguid);
        });
        // Started, not awaited; on the main thread, since a task runs at once up to its first
        // suspension.
        Queue::main().async([weak = handle_, fguid = *fguid] {
            auto self = weak.lock();
            if (!self)
                return;
            self->refreshAttachedRegistration(fguid);
        });
    }
    device->attach(service);
}

void DriverClient::detachDevice(Handle service)
{
    notificationQueue_.assertCurrent();
    auto fguid = registryText(service, "fguid");
    if (!fguid) {
        appLog().log("detachDevice: no fguid found");
        return;
    }
    auto it = connectedDevicesPrivate_.find(*fguid);
    if (it == connectedDevicesPrivate_.end()) {
        appLog().log(fmt::format("detachDevice: connectedDevicesPrivate does not contain {}", *fguid));
        return;
    }
    std::shared_ptr<DeviceClient> device = std::move(it->second);
    connectedDevicesPrivate_.erase(it);
    device->detach(service);
}

void DriverClient::wrongDriverAdded(Handle service)
{
    notificationQueue_.assertCurrent();
    iok::io_registry_entry_t parent = 0;
    if (iok::IORegistryEntryGetParentEntry(service, iok::kIOServicePlane, &parent) != iok::kIOReturnSuccess)
        return;
    iok::io_name_t name = {};
    if (iok::IORegistryEntryGetName(parent, name) == iok::kIOReturnSuccess &&
        std::string_view(name).starts_with(kMakerControllerPrefix)) {
        // The set holds one reference on each service, also when it is published again.
        if (wrongDriverServicesPrivate_.insert(service).second)
            iok::IOObjectRetain(service);
        notifyErrors();
    }
    iok::IOObjectRelease(parent);
}

void DriverClient::wrongDriverRemoved(Handle service)
{
    if (wrongDriverServicesPrivate_.erase(service))
        iok::IOObjectRelease(service);
    notifyErrors();
}

void DriverClient::portAdded(Handle service)
{
    notificationQueue_.assertCurrent();
    DriverPort port(service, invalidGUID());
    iok::IOObjectRetain(service);
    // A service published again replaces its entry, and the entry's reference with it.
    if (auto it = allPorts_.find(service); it != allPorts_.end()) {
        iok::IOObjectRelease(service);
        it->second = port;
        return;
    }
    allPorts_.emplace(service, port);
}

void DriverClient::portRemoved(Handle service)
{
    notificationQueue_.assertCurrent();
    auto it = allPorts_.find(service);
    if (it == allPorts_.end())
        return;
    if (it->second.service())
        iok::IOObjectRelease(*it->second.service());
    allPorts_.erase(it);
}

}  // namespace quiven
