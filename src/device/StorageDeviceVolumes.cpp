// The storage device's volume operations: rename of the only volume, eject of all volumes and
// the disk, mount of all volumes, each through DiskArbitration with a claim taken first.
#include "device/StorageDevice.h"

#include "deviceapi/DriverClientBase.h"
#include "device/DeviceClient.h"
#include "device/DiskRoutines.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

namespace da = platform::diskarbitration;
namespace iok = platform::iokit;

namespace {

// The first failure to arrive; later ones are dropped. Read once every volume has answered.
using FirstError = std::shared_ptr<std::optional<StorageError>>;

void keepFirst(const FirstError& slot, std::optional<StorageError> error)
{
    if (error && !*slot)
        *slot = std::move(error);
}

// Starts the routine on every volume's disk in the group, its answer into the slot; a volume
// DiskArbitration has no disk object for goes to `unreachable` instead.
void eachVolume(const StorageDevice::Volumes& volumes, const da::DASessionRef& session, const FirstError& slot,
                const platform::dispatch::Group& group,
                const std::function<void(const da::DADiskRef&, CallbackWrapper::Callback)>& routine,
                const std::function<void(const std::string&, const StorageVolume&)>& unreachable)
{
    for (const auto& [uuid, volume] : volumes) {
        auto disk = da::DADiskCreateFromIOMedia(nullptr, session, volume->volMedia);
        if (!disk) {
            unreachable(uuid, *volume);
            continue;
        }
        group.enter();
        routine(disk, [slot, group](std::optional<StorageError> error) {
            keepFirst(slot, std::move(error));
            group.leave();
        });
    }
}

void renameDone(da::DADiskRef, da::DADissenterRef dissenter, void*)
{
    if (dissenter)
        appLog().log(fmt::format("DADiskRename failed with code {:08x}",
                                 static_cast<uint32_t>(da::DADissenterGetStatus(dissenter))));
}

}  // namespace

void StorageDevice::renameVolumes(const std::string& name)
{
    if (!daSession_ || volumes_.size() != 1)
        return;
    const StorageVolume& volume = *volumes_.begin()->second;
    if (!volume.volName || *volume.volName == name)
        return;
    auto disk = da::DADiskCreateFromIOMedia(nullptr, daSession_, volume.volMedia);
    if (!disk)
        return;
    da::DADiskRename(disk, name, da::kDADiskRenameOptionDefault, &renameDone, nullptr);
}

void StorageDevice::ejectAllVolumes(bool force, VolumeCompletion completion)
{
    assertOnQueue();
    auto driver = driverClient_.lock();
    if (mediaService_ == 0 || !driver) {
        appLog().log(fmt::format("ejectAllVolumes: device {} is not attached", guid_));
        completion(std::nullopt);
        return;
    }
    auto session = da::DASessionCreate(nullptr);
    if (!session) {
        appLog().log(fmt::format("ejectAllVolumes: device {} has no session for unmount", guid_));
        completion(StorageError::noObject());
        return;
    }
    // Both records go out while the volumes are still mounted: they are read from them.
    if (auto client = deviceClient_.lock()) {
        client->setContainerPath(guid_, [](auto, std::optional<LocalizedError> error) {
            if (error)
                appLog().log(fmt::format("failed to set container path: {}\n", error->localizedDescription()));
        });
        client->setContainerStat(guid_, [](auto, std::optional<LocalizedError> error) {
            if (error)
                appLog().log(fmt::format("failed to set container stat: {}\n", error->localizedDescription()));
        });
    }
    const platform::dispatch::Queue queue = driver->notificationQueue();
    da::DASessionSetDispatchQueue(session, queue);
    auto slot = std::make_shared<std::optional<StorageError>>();
    platform::dispatch::Group group;
    eachVolume(
        volumes_, session, slot, group,
        [force](const da::DADiskRef& disk, CallbackWrapper::Callback done) { unmountVolume(disk, force, std::move(done)); },
        [&slot](const std::string& uuid, const StorageVolume& volume) {
            // A volume still mounted must not go with the disk: the eject fails, as a refused
            // unmount would, rather than leaving it to the driver's flush.
            if (volume.volPath) {
                appLog().log(fmt::format("ejectAllVolumes: mounted volume {} has no DADisk", uuid));
                keepFirst(slot, StorageError::unmountFailed(volume.volName.value_or(uuid)));
            } else {
                appLog().log(fmt::format("ejectAllVolumes: eject of volume {} skipped: no DADisk", uuid));
            }
        });
    // The disk read now is the one ejected, whatever happens to the device meanwhile.
    iok::IOObjectRetain(mediaService_);
    group.notify(queue, [self = shared_from_this(), session, slot, queue, media = mediaService_, completion] {
        auto done = [media, completion](std::optional<StorageError> error) {
            iok::IOObjectRelease(media);
            completion(std::move(error));
        };
        if (*slot) {
            appLog().log(fmt::format("ejectAllVolumes: unmount failed: {}", (*slot)->localizedDescription()));
            done(*slot);
            return;
        }
        auto ejectSession = da::DASessionCreate(nullptr);
        if (!ejectSession) {
            appLog().log(fmt::format("ejectAllVolumes: device {} has no session for eject", self->guid_));
            done(StorageError::noObject());
            return;
        }
        da::DASessionSetDispatchQueue(ejectSession, queue);
        auto disk = da::DADiskCreateFromIOMedia(nullptr, ejectSession, media);
        if (!disk) {
            appLog().log(fmt::format("ejectAllVolumes: eject of device {} skipped: no DADisk", self->guid_));
            done(std::nullopt);
            return;
        }
        ejectDisk(disk, [ejectSession, done](std::optional<StorageError> error) { done(std::move(error)); });
    });
}

void StorageDevice::mountAllVolumes(VolumeCompletion completion)
{
    assertOnQueue();
    auto driver = driverClient_.lock();
    auto session = driver ? da::DASessionCreate(nullptr) : nullptr;
    if (!session) {
        appLog().log(fmt::format("mountAllVolumes: device {} has no session for mount", guid_));
        completion(StorageError::noObject());
        return;
    }
    const platform::dispatch::Queue queue = driver->notificationQueue();
    da::DASessionSetDispatchQueue(session, queue);
    auto slot = std::make_shared<std::optional<StorageError>>();
    platform::dispatch::Group group;
    eachVolume(
        volumes_, session, slot, group,
        [](const da::DADiskRef& disk, CallbackWrapper::Callback done) { mountVolume(disk, std::move(done)); },
        [](const std::string& uuid, const StorageVolume&) {
            appLog().log(fmt::format("mountAllVolumes: mount of volume {} skipped: no DADisk", uuid));
        });
    group.notify(queue, [session, slot, completion] { completion(*slot); });
}

}  // namespace quiven
