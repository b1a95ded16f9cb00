// The device-wide container operations the driver client calls: the import and the eject of
// every container.
#include "device/DeviceClient.h"

#include "device/StorageError.h"
#include "deviceapi/DriverError.h"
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

// Whether the device lists the container as attached through one of this host's controllers. A
// record that does not say is left to the device to answer.
bool attachedHere(const NSInfo& info, const std::map<uint16_t, DriverPort>& ports)
{
    if (!info.attached)
        return true;
    for (int64_t cntlid : *info.attached)
        for (const auto& [key, port] : ports)
            if (port.cntlid() == cntlid)
                return true;
    return false;
}

// The device's answer for a container that this host cannot import now: not attached to this
// host (1/0x1A), or locked until this host authenticates it (1/0x91). Neither is a failure of a
// rescan: nothing is there to import yet.
bool notImportableHere(const LocalizedError& error)
{
    const DriverError* e = error.as<DriverError>();
    return e && e->kind() == DriverError::Case::connectionError && e->statusCodeType() == 1 &&
           (e->statusCode() == 0x1A || e->statusCode() == 0x91);
}

}  // namespace

// Imports what this host can import: the containers attached here. A locked one is answered
// with "authentication required" and waits for its password; only a real failure is reported.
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
        if (!attachedHere(storageDevices_.at(guid)->nsInfo(), connectedPorts_))
            continue;
        group.enter();
        importContainer(guid, [outcome, group, guid](std::optional<std::string>, std::optional<LocalizedError> error) {
            if (error && notImportableHere(*error)) {
                appLog().log("importAll() container " + guid + " not importable here: " + error->localizedDescription());
            } else if (error) {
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
