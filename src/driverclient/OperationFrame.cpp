/*
 * Finds the device client or container an operation works on and logs a line for each miss. The
 * completion form calls lookUp directly; snapshots pass through snapshotDevice, which first
 * settles whether the driver client still counts as present.
 */
#include "driverclient/OperationFrame.h"

#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

void OperationFrame::noDriverObject(const Operation& operation)
{
    appLog().log(fmt::format("{}: no driver object", operation.name));
}

DeviceClient* OperationFrame::lookUp(const DriverClient& client, const Operation& operation,
                                     const std::string& fguid, bool requireAttachment)
{
    const auto& devices = client.connectedDevicesPrivate();
    auto it = findKey(devices, fguid);
    if (it == devices.end() || (requireAttachment && !it->second->isAttached())) {
        appLog().log(fmt::format("{}: no {}device with fguid {}", operation.name,
                                 operation.shortLines ? "" : "attached ", fguid));
        return nullptr;
    }
    // The pointer does not own the client: it is good only while the map or another owner keeps
    // it, so use it within the current queue block.
    return it->second.get();
}

const StorageDevice* OperationFrame::lookUpContainer(const DeviceClient& device, const Operation& operation,
                                                     const std::string& nguid)
{
    const auto& containers = device.storageDevices();
    auto it = findKey(containers, nguid);
    if (it == containers.end()) {
        appLog().log(fmt::format("{}: no {}container with nguid {}", operation.name,
                                 operation.shortLines ? "" : "attached ", nguid));
        return nullptr;
    }
    return it->second.get();
}

const DeviceClient* OperationFrame::snapshotDevice(const DriverClient& client, const Operation& operation,
                                                   const std::string& fguid, bool owned)
{
    // Tested before the lookup, so a client that is gone is not also logged as a missing device.
    if (!owned && !operation.holdsClient) {
        noDriverObject(operation);
        return nullptr;
    }
    return lookUp(client, operation, fguid, false);
}

}  // namespace quiven
