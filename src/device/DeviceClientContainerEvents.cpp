// The device-wide container operations the driver client calls: the import and the eject of
// every container.
#include "device/DeviceClient.h"

#include "device/StorageError.h"
#include "foundation/DisplayNames.h"
#include "foundation/host/AppLog.h"

namespace quiven {

namespace {

// The containers' GUIDs: the commands may change the map while it is gone through.
std::vector<std::string> containerGUIDs(const DeviceClient::StorageDevices& devices)
{
    std::vector<std::string> guids;
    for (const auto& [guid, device] : devices)
        guids.push_back(guid);
    return guids;
}

}  // namespace

void DeviceClient::importAll(ErrorCompletion completion)
{
    queue_.assertCurrent();
    // Touched by the completions and the group's notification, all on the driver client's
    // queue: no lock.
    struct Outcome {
        bool failed = false;
        std::string guid;  // of the failure that came last
    };
    auto outcome = std::make_shared<Outcome>();
    platform::dispatch::Group group;
    for (const std::string& guid : containerGUIDs(storageDevices_)) {
        group.enter();
        importContainer(guid, [outcome, group, guid](std::optional<std::string>, std::optional<LocalizedError> error) {
            if (error) {
                appLog().log("importAll() importContainer failed: " + error->localizedDescription());
                outcome->failed = true;
                outcome->guid = guid;
            }
            group.leave();
        });
    }
    group.notify(queue_, [weak = weak_from_this(), outcome, completion] {
        if (!outcome->failed) {
            completion(std::nullopt);
            return;
        }
        NSInfo info;
        if (auto self = weak.lock())
            if (auto it = self->storageDevices_.find(outcome->guid); it != self->storageDevices_.end())
                info = it->second->nsInfo();
        completion(LocalizedError(StorageError::importFailed(containerName(info, outcome->guid))));
    });
}

void DeviceClient::ejectAll(ErrorCompletion completion)
{
    queue_.assertCurrent();
    auto last = std::make_shared<std::optional<LocalizedError>>();
    platform::dispatch::Group group;
    for (const std::string& guid : containerGUIDs(storageDevices_)) {
        group.enter();
        ejectContainer(guid, false, [last, group](std::optional<std::string>, std::optional<LocalizedError> error) {
            if (error)
                *last = std::move(error);
            group.leave();
        });
    }
    group.notify(queue_, [last, completion] { completion(*last); });
}

}  // namespace quiven
