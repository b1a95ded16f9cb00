// One container namespace of an attached device as this Mac sees it: the storage driver's
// namespace service, the container's whole disk and its volumes, followed through a
// DiskArbitration session of its own on the driver client's queue. Owned by its device client;
// while its callbacks are registered it also holds itself, so that no DiskArbitration callback,
// which carries only its bare address, reaches a freed object.
#pragma once

#include "device/StorageBusyState.h"
#include "device/StorageError.h"
#include "device/StorageVolume.h"
#include "logpages/NSInfo.h"
#include "platform/diskarbitration/DiskArbitration.h"
#include "platform/iokit/IOKit.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DeviceClient;
class DriverClientBase;

// The asset name of the device's icon, which its volumes and the screens show.
inline constexpr const char* deviceIconName = "device-os11";

class StorageDevice : public std::enable_shared_from_this<StorageDevice> {
public:
    using Handle = platform::iokit::io_object_t;
    using Volumes = std::map<std::string, std::shared_ptr<StorageVolume>>;

    // The GPT partition type of the EFI system partition: never a volume of the container.
    static constexpr const char* efiSystemPartitionType = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

    // A storage device for the container, attached at once to a service that is not 0.
    static std::shared_ptr<StorageDevice> make(std::string guid, Handle service, NSInfo nsInfo,
                                               std::weak_ptr<DeviceClient> deviceClient,
                                               std::weak_ptr<DriverClientBase> driverClient);

    StorageDevice(const StorageDevice&) = delete;
    StorageDevice& operator=(const StorageDevice&) = delete;

    void* selfPointer() const { return selfPointer_; }
    // The namespace service with one reference; 0 while not attached.
    Handle storageService() const { return storageService_; }
    // The IOMedia object of the container's whole disk with one reference; 0 until it appears.
    Handle mediaService() const { return mediaService_; }
    StorageBusyState busyState() const { return busyState_; }
    void setBusyState(StorageBusyState state) { busyState_ = state; }
    const std::optional<std::string>& bsdName() const { return bsdName_; }
    const std::string& guid() const { return guid_; }
    const NSInfo& nsInfo() const { return nsInfo_; }
    void setNsInfo(NSInfo info) { nsInfo_ = std::move(info); }
    const Volumes& volumes() const { return volumes_; }
    const platform::diskarbitration::DASessionRef& daSession() const { return daSession_; }

    // Takes a reference on the service, keeps it and starts following the disks.
    void attach(Handle service);
    // Stops following the disks, lets go of the service, the disk and every volume. Sends no
    // change; the GUID, record and busy state stay, and the device can be attached again.
    void detach();

    // On the driver client's queue (asserted).
    bool isAttached() const;
    bool hasMountedVolume() const;
    bool hasVolumeMatching() const;

    // ---- volume operations, on the driver client's queue; each completion runs once there.
    using VolumeCompletion = std::function<void(std::optional<StorageError>)>;
    // Renames the only volume through the long-lived session; with no session, no volume or
    // several, or the name it has already, nothing happens. A refusal is only logged.
    void renameVolumes(const std::string& name);
    // Sends the container's path and statistics to the device, unmounts every volume and then
    // ejects the disk; the first failure wins and after a failed unmount the disk stays. A
    // mounted volume that cannot be reached counts as a failed unmount.
    void ejectAllVolumes(bool force, VolumeCompletion completion);
    // Mounts every volume; the first failure wins.
    void mountAllVolumes(VolumeCompletion completion);

    void registerDACallbacks();
    void unregisterDACallbacks();

    // The DiskArbitration callbacks; the context is the storage device's selfPointer.
    static void mediaAdded(platform::diskarbitration::DADiskRef disk, void* context);
    static void volumeAdded(platform::diskarbitration::DADiskRef disk, void* context);
    static void volumeRemoved(platform::diskarbitration::DADiskRef disk, void* context);
    static void volumeChanged(platform::diskarbitration::DADiskRef disk, const std::vector<std::string>& keys,
                              void* context);
    // Removes the volume from whichever storage device of the device client holds it.
    static void removeVolume(DriverClientBase& driverClient, DeviceClient& deviceClient, const std::string& mediaUUID);
    // Reads the available and total capacity of a mounted volume.
    static void refreshVolumeCapacity(StorageVolume& volume);

private:
    StorageDevice(std::string guid, NSInfo nsInfo, std::weak_ptr<DeviceClient> deviceClient,
                  std::weak_ptr<DriverClientBase> driverClient);

    using Handler = void (StorageDevice::*)(const platform::diskarbitration::DADiskRef& disk,
                                            const nlohmann::json& description, DriverClientBase& driverClient);
    // What every callback does first: back from the context to the object, held for the call,
    // then the disk's description and the driver client; nothing happens without either.
    static void run(const platform::diskarbitration::DADiskRef& disk, void* context, Handler handler);

    void assertOnQueue() const;
    void onMediaAdded(const platform::diskarbitration::DADiskRef& disk, const nlohmann::json& description,
                      DriverClientBase& driverClient);
    void onVolumeAdded(const platform::diskarbitration::DADiskRef& disk, const nlohmann::json& description,
                       DriverClientBase& driverClient);
    void onVolumeRemoved(const platform::diskarbitration::DADiskRef& disk, const nlohmann::json& description,
                         DriverClientBase& driverClient);
    void onVolumeChanged(const platform::diskarbitration::DADiskRef& disk, const nlohmann::json& description,
                         DriverClientBase& driverClient);

    std::weak_ptr<DriverClientBase> driverClient_;
    std::weak_ptr<DeviceClient> deviceClient_;
    void* selfPointer_ = nullptr;
    std::shared_ptr<StorageDevice> selfReference_;  // held from register to unregister
    Handle storageService_ = 0;
    Handle mediaService_ = 0;
    StorageBusyState busyState_ = StorageBusyState::idle;
    std::optional<std::string> bsdName_;
    std::string guid_;
    NSInfo nsInfo_;
    Volumes volumes_;
    platform::diskarbitration::DASessionRef daSession_;
};

}  // namespace quiven
