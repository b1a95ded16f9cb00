// The container page and the storage-device registry kept in step with it.
#include "device/DeviceClient.h"

#include "deviceapi/DriverError.h"
#include "driver/wire.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>
#include <vector>

namespace quiven {

// Reads the container page and brings the registry of storage devices into line with it.
// refreshNSInfo requests the page asynchronously, stores the decoded page in nsinfo_, and only
// then lets followContainerMap change the registry. A failed read or decode leaves both as they
// were, and the completion gets the error. It must be called on queue_.
void DeviceClient::refreshNSInfo(ErrorCompletion completion)
{
    queue_.assertCurrent();
    readLogPage(DRIVER_LID_NSINFO, std::nullopt, std::nullopt,
                [weak = weak_from_this(), completion](PageBytes bytes, std::optional<LocalizedError> error) {
                    auto self = weak.lock();
                    if (!self) {
                        completion(LocalizedError(DriverError::driverObjectDNE));
                        return;
                    }
                    auto page = self->decodeLogPage<LogNSInfo>(bytes, error);
                    if (!page) {
                        appLog().log("nsinfo decode failed: " + page.error().localizedDescription());
                        completion(LocalizedError(DriverError::decodeFailed));
                        return;
                    }
                    self->nsinfo_ = *page;
                    self->followContainerMap(*page);
                    completion(std::nullopt);
                });
}

// With devices A and B registered and a page that lists B and C, A is detached, B gets its new
// record and C is made.
void DeviceClient::followContainerMap(const LogNSInfo& page)
{
    // The removals end before the updates begin; they walk a copy, so erasing is safe.
    const StorageDevices before = storageDevices_;
    for (const auto& [guid, device] : before) {
        if (page.nsinfos.count(guid))
            continue;
        auto it = storageDevices_.find(guid);
        if (it == storageDevices_.end())
            continue;
        // The entry leaves the registry before detach() runs, so nothing that detach() sets off
        // can find this guid there.
        auto removed = std::move(it->second);
        storageDevices_.erase(it);
        if (removed)
            removed->detach();
    }
    for (const auto& [guid, record] : page.nsinfos) {
        auto it = storageDevices_.find(guid);
        if (it == storageDevices_.end()) {
            storageDevices_[guid] = StorageDevice::make(guid, 0, record, weak_from_this(), driverHandle_);
            continue;
        }
        // The names are compared before setNsInfo replaces the old record. A name missing on
        // either side changes nothing in the registry, and a failed rename is only logged.
        const auto& oldName = it->second->nsInfo().name;
        if (oldName && record.name && *oldName != *record.name) {
            if (auto error = setRegistryName(guid, *record.name))
                appLog().log(fmt::format("failed to change registry name for container {} named {}: {}\n", guid,
                                         *record.name, error->localizedDescription()));
        }
        it->second->setNsInfo(record);
    }
}

}  // namespace quiven
