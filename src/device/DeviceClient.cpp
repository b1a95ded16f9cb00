// The device client's life: construction, attach and detach, and what it passes on.
#include "device/DeviceClient.h"

#include "deviceapi/DriverClientBase.h"
#include "device/StopProgram.h"
#include "foundation/host/AppLog.h"
#include "foundation/iokit/IOKitHelpers.h"

#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace quiven {

namespace iok = platform::iokit;

namespace {

constexpr uint32_t kUcMethodOpen = 0;
constexpr uint32_t kUcMethodClose = 1;

// An IOKit result as the log lines show it: its 32 bits in hexadecimal.
std::string hexResult(iok::kern_return_t result) { return fmt::format("{:x}", static_cast<uint32_t>(result)); }

// The user-client version the driver publishes on the device or below it; 0 unless it is an
// unsigned 32-bit number.
uint32_t publishedUserClientVersion(iok::io_service_t service)
{
    auto value = iok::IORegistryEntrySearchCFProperty(service, iok::kIOServicePlane, "quivenUserClientVersion",
                                                      iok::kIORegistryIterateRecursively);
    // is_number_integer accepts signed and unsigned values alike; a missing property or another
    // type counts as version 0.
    if (!value || !value->is_number_integer())
        return 0;
    // Unsigned values are tested as uint64_t, since a very large one would turn negative as
    // int64_t. 4294967296 gives 0 here instead of being cut to its low 32 bits.
    if (value->is_number_unsigned())
        return value->get<uint64_t>() <= std::numeric_limits<uint32_t>::max() ? value->get<uint32_t>() : 0;
    int64_t v = value->get<int64_t>();
    return v >= 0 && v <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(v) : 0;
}

}  // namespace

// The driver client must not be null, as its queue is read at once. The self-reference has to wait
// for attach, because shared_from_this does not work during construction.
DeviceClient::DeviceClient(const std::shared_ptr<DriverClientBase>& driverHandle, std::string fguid)
    : driverHandle_(driverHandle),
      queue_(driverHandle->notificationQueue()),
      deviceFGUID_(std::move(fguid)),
      faultsManager_(std::make_shared<FaultsManager>(driverHandle->notificationQueue()))
{
}

std::shared_ptr<DriverClientBase> DeviceClient::driver() const
{
    // The driver client outlives its device clients: without it the program is broken.
    auto driver = driverHandle_.lock();
    // Stopping here means callers can use the result without a null check.
    if (!driver)
        stopProgram("device client " + deviceFGUID_ + " outlived its driver client");
    return driver;
}

void DeviceClient::attach(Handle service)
{
    queue_.assertCurrent();
    // A second attach keeps the first service and connection, even when it names another service.
    if (deviceService_ != 0) {
        appLog().log("driver client already attached to quivenDevice");
        return;
    }
    // The client takes its own reference on the service; detach or closeAfterFailedAttach gives it
    // back.
    iok::IOObjectRetain(service);
    deviceService_ = service;
    if (auto r = iok::IOServiceOpen(deviceService_, iok::mach_task_self(), 0, &connectHandle_);
        r != iok::kIOReturnSuccess) {
        appLog().log("IOServiceOpen failed: 0x" + hexResult(r));
        closeAfterFailedAttach();
        return;
    }
    // IOServiceOpen only makes the connection; this call then asks the driver to open it, and a
    // refusal undoes both the connection and the service reference.
    if (auto r = iok::IOConnectCallScalarMethod(connectHandle_, kUcMethodOpen, nullptr, 0, nullptr, nullptr);
        r != iok::kIOReturnSuccess) {
        appLog().log("UC_METHOD_OPEN failed: 0x" + hexResult(r));
        closeAfterFailedAttach();
        return;
    }
    userClientVersion_ = publishedUserClientVersion(deviceService_);
    selfPointer_ = this;
    // The self-reference must be in place before the notifications are installed, because they
    // carry the bare address and the handlers can already run for ports and namespaces that are
    // present.
    selfReference_ = shared_from_this();
    // Zero marks an iterator as not installed, which is how detach knows to skip it.
    portAddedIter_ = portRemovedIter_ = storageAddedIter_ = storageRemovedIter_ = 0;
    auto port = driver()->notificationPort();
    addIOServiceNotifications("quivenPort", port, &DeviceClient::portAddedCallback, &portAddedIter_,
                              &DeviceClient::portRemovedCallback, &portRemovedIter_, selfPointer_);
    addIOServiceNotifications("quivenStorageDevice", port, &DeviceClient::storageAddedCallback, &storageAddedIter_,
                              &DeviceClient::storageRemovedCallback, &storageRemovedIter_, selfPointer_);
}

// Nothing stays open after a failed attach; the user client is not told to close, it was never
// opened for us.
void DeviceClient::closeAfterFailedAttach()
{
    // Both handles are tested because attach can fail before or after the connection exists.
    if (connectHandle_ != 0) {
        iok::IOServiceClose(connectHandle_);
        connectHandle_ = 0;
    }
    if (deviceService_ != 0) {
        iok::IOObjectRelease(deviceService_);
        deviceService_ = 0;
    }
}

void DeviceClient::detach(Handle service)
{
    queue_.assertCurrent();
    // The iterators go first: releasing one ends its notification, so no handler is called with
    // this address once the self-reference is gone.
    for (Handle* iterator : {&portAddedIter_, &portRemovedIter_, &storageAddedIter_, &storageRemovedIter_}) {
        if (*iterator == 0)
            continue;
        drainIterator(*iterator);
        iok::IOObjectRelease(*iterator);
        *iterator = 0;
    }
    if (connectHandle_ != 0) {
        // Failures to close are only logged, so that the rest of the teardown still happens.
        if (auto r = iok::IOConnectCallScalarMethod(connectHandle_, kUcMethodClose, nullptr, 0, nullptr, nullptr);
            r != iok::kIOReturnSuccess)
            appLog().log("UC_METHOD_CLOSE failed: 0x" + hexResult(r));
        if (auto r = iok::IOServiceClose(connectHandle_); r != iok::kIOReturnSuccess)
            appLog().log("IOServiceClose failed: 0x" + hexResult(r));
    }
    // The stored service is the one let go, whichever the caller names.
    (void)service;
    if (deviceService_ != 0)
        iok::IOObjectRelease(deviceService_);
    // From here isAttached is false and connectHandle is 0, also for code that runs while the
    // containers and ports are let go below.
    deviceService_ = 0;
    connectHandle_ = 0;
    // The caller still holds the client, so dropping the self-reference frees nothing here.
    selfReference_.reset();
    // The keys are copied first because the loops below erase from the maps, which would
    // invalidate an iterator walking them.
    std::vector<std::string> containers;
    for (const auto& [guid, device] : storageDevices_)
        containers.push_back(guid);
    std::vector<uint16_t> ports;
    for (const auto& [cntlid, port] : connectedPorts_)
        ports.push_back(cntlid);
    for (const auto& guid : containers) {
        // The device leaves the map before its detach runs, so a lookup made meanwhile no longer
        // finds it.
        auto device = std::move(storageDevices_[guid]);
        storageDevices_.erase(guid);
        device->detach();
    }
    for (uint16_t cntlid : ports) {
        // The record is copied because erasing the entry destroys the one at() refers to, and
        // releasePort still needs it.
        DriverPort port = connectedPorts_.at(cntlid);
        connectedPorts_.erase(cntlid);
        releasePort(port);
    }
}

bool DeviceClient::isAttached() const
{
    queue_.assertCurrent();
    return deviceService_ != 0;
}

std::optional<DeviceType> DeviceClient::deviceType() const
{
    // The firmware record, its qvn part and the platform can each be absent, and any gap gives
    // none.
    if (!fwinfo_ || !fwinfo_->qvn || !fwinfo_->qvn->platform)
        return std::nullopt;
    return deviceTypeFromModel(*fwinfo_->qvn->platform);
}

std::optional<VendorVersion> DeviceClient::firmwareVersion() const
{
    if (!fwinfo_ || !fwinfo_->qvn || !fwinfo_->qvn->fr)
        return std::nullopt;
    const std::string& text = *fwinfo_->qvn->fr;
    // An empty cache differs from every text, so the first call reads the version. A new record
    // with the same text reuses it, and one with another text replaces both fields together.
    if (firmwareVersionText_ != text) {
        // The namespace is spelled out because this method's own name hides the free function.
        firmwareVersion_ = quiven::firmwareVersion(*fwinfo_);
        firmwareVersionText_ = text;
    }
    return firmwareVersion_;
}

// Needs a living driver client: driver() stops the program otherwise.
void DeviceClient::notify(DriverChange change) { driver()->notify(change); }

}  // namespace quiven
