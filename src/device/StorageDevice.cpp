/*
 * Follows the disks of one container through a Disk Arbitration session: its whole disk and the
 * volumes on it. Attaching retains the container's service and registers static callbacks; these
 * pass through run, which checks the context, description and driver before calling the member
 * handler. The handlers update mediaService_ and volumes_ and notify the driver client. This state
 * belongs to the driver's notification queue. Detaching unregisters the callbacks before it
 * releases the services and volumes, and it also ends the reference the object holds on itself.
 */
#include "device/StorageDevice.h"

#include "deviceapi/DriverClientBase.h"
#include "device/DeviceClient.h"
#include "device/RegistryText.h"
#include "driver/DriverInterface.h"
#include "foundation/host/AppLog.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quiven {

namespace da = platform::diskarbitration;
namespace iok = platform::iokit;
using DiskDescription = nlohmann::json;

namespace {

// Values of a disk description count only with the kind expected of them.
std::optional<std::string> descriptionText(const DiskDescription& description, const char* key)
{
    auto it = description.find(key);
    if (it == description.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> descriptionFlag(const DiskDescription& description, const char* key)
{
    auto it = description.find(key);
    if (it == description.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// The canonical upper-case form of a UUID text; none for a text that is no UUID.
std::optional<std::string> canonicalUUID(const std::string& text)
{
    // The length check comes first because the loop below looks only at the characters that are
    // there: a shorter text of hex digits could otherwise pass.
    if (text.size() != 36)
        return std::nullopt;
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        // The dashes of the 8-4-4-4-12 grouping: the first follows 8 digits at index 8, the next
        // come at 8 + 5 = 13, 18 and 23.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? out[i] != '-' : !std::isxdigit(static_cast<unsigned char>(out[i])))
            return std::nullopt;
        // Volumes are keyed by this form, so the same UUID reported in lower case in one event and
        // upper case in another finds the same entry.
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    }
    return out;
}

// What a volume's description says of it: its name, kind and mount point.
struct VolumeFacts {
    std::optional<std::string> name, kind, path;
};

VolumeFacts volumeFacts(const DiskDescription& description)
{
    // Each fact may be missing on its own; an unmounted volume, for one, has no path.
    return {descriptionText(description, da::kDADiskDescriptionVolumeNameKey),
            descriptionText(description, da::kDADiskDescriptionVolumeKindKey),
            descriptionText(description, da::kDADiskDescriptionVolumePathKey)};
}

// The media UUID of a volume event, logged under the handler's name when it is missing.
std::optional<std::string> mediaUUIDOf(const DiskDescription& description, const char* handler)
{
    auto it = description.find(da::kDADiskDescriptionMediaUUIDKey);
    if (it == description.end() || !it->is_string()) {
        appLog().log(fmt::format("{}: no mediaUUID", handler));
        return std::nullopt;
    }
    auto text = canonicalUUID(it->get<std::string>());
    if (!text)
        appLog().log(fmt::format("{}: no mediaUUID string", handler));
    return text;
}

// External disks, whole or not; with the path of the container's namespace service, only the
// container's own: every container has a session of its own, and with many containers each
// session would otherwise hear of every other container's disks too. The handlers still test
// each disk as though it could be anyone's.
DiskDescription descriptionMatch(bool whole, const std::optional<std::string>& devicePath)
{
    // These two keys are in the match with or without a path. When the registry path could not be
    // read, the session hears of external disks of other containers too, and the GUID tests in the
    // handlers sort them out.
    DiskDescription match = {{da::kDADiskDescriptionDeviceInternalKey, false},
                             {da::kDADiskDescriptionMediaWholeKey, whole}};
    if (devicePath)
        match[da::kDADiskDescriptionDevicePathKey] = *devicePath;
    return match;
}

// The service's registry path, which its disks' descriptions carry; none when it cannot be read.
std::optional<std::string> registryPath(iok::io_service_t service)
{
    iok::io_string_t path;
    if (iok::IORegistryEntryGetPath(service, iok::kIOServicePlane, path) != iok::kIOReturnSuccess)
        return std::nullopt;
    return std::string(path);
}

}  // namespace

StorageDevice::StorageDevice(std::string guid, NSInfo nsInfo, std::weak_ptr<DeviceClient> deviceClient,
                             std::weak_ptr<DriverClientBase> driverClient)
    : driverClient_(std::move(driverClient)),
      deviceClient_(std::move(deviceClient)),
      guid_(std::move(guid)),
      nsInfo_(std::move(nsInfo))
{
}

// Attaching has to wait until a shared_ptr owns the object, since registerDACallbacks calls
// shared_from_this, which throws during construction. A service of 0 gives a device that is not
// attached yet.
std::shared_ptr<StorageDevice> StorageDevice::make(std::string guid, Handle service, NSInfo nsInfo,
                                                   std::weak_ptr<DeviceClient> deviceClient,
                                                   std::weak_ptr<DriverClientBase> driverClient)
{
    std::shared_ptr<StorageDevice> device(
        new StorageDevice(std::move(guid), std::move(nsInfo), std::move(deviceClient), std::move(driverClient)));
    if (service != 0)
        device->attach(service);
    return device;
}

// Checks that the caller is on the driver's notification queue, where the disk handlers change
// this state. Once the driver client is gone there is no queue to compare with, and the check is
// skipped.
void StorageDevice::assertOnQueue() const
{
    if (auto driver = driverClient_.lock())
        driver->notificationQueue().assertCurrent();
}

// Takes a reference of its own on the service, which detach releases. storageService_ must be set
// before the registration, which reads the registry path from it.
void StorageDevice::attach(Handle service)
{
    iok::IOObjectRetain(service);
    storageService_ = service;
    registerDACallbacks();
}

// Undoes attach and drops what the handlers collected. Callbacks are unregistered first, while the
// services and volumes are still held. The handles are zeroed and the map is emptied, so a second
// call releases nothing twice. It needs a shared_ptr owner, so it can't be called from the
// destructor.
void StorageDevice::detach()
{
    auto keep = shared_from_this();  // unregistering lets go of the self-reference
    if (storageService_ != 0) {
        unregisterDACallbacks();
        iok::IOObjectRelease(storageService_);
        storageService_ = 0;
    }
    if (mediaService_ != 0) {
        iok::IOObjectRelease(mediaService_);
        mediaService_ = 0;
    }
    // Each volume holds one reference on its media, taken in onVolumeAdded; clearing the map alone
    // would not give it back.
    for (const auto& [uuid, volume] : volumes_)
        if (volume->volMedia != 0)
            iok::IOObjectRelease(volume->volMedia);
    volumes_.clear();
    bsdName_.reset();
}

bool StorageDevice::isAttached() const
{
    assertOnQueue();
    return storageService_ != 0;
}

bool StorageDevice::hasMountedVolume() const
{
    assertOnQueue();
    for (const auto& [uuid, volume] : volumes_)
        if (volume->volPath)
            return true;
    return false;
}

// True when at least one known volume has no mount point. It is not the opposite of
// hasMountedVolume: with one volume mounted and another not, both are true, and with no volumes
// both are false.
bool StorageDevice::hasVolumeMatching() const
{
    assertOnQueue();
    for (const auto& [uuid, volume] : volumes_)
        if (!volume->volPath)
            return true;
    return false;
}

// Opens the session and subscribes to partitions (added, removed, changed) and to whole disks
// (added). If the session can't be created, the device stays attached but hears of no disks.
void StorageDevice::registerDACallbacks()
{
    const auto devicePath = registryPath(storageService_);
    const DiskDescription volumeMatch = descriptionMatch(false, devicePath);
    const DiskDescription mediaMatch = descriptionMatch(true, devicePath);
    daSession_ = da::DASessionCreate(nullptr);
    if (!daSession_) {
        appLog().log("registerDACallbacks failed to create daSession");
        return;
    }
    selfPointer_ = this;
    // The callbacks get a bare pointer, so the object keeps itself alive while they are
    // registered. Letting go of the outside references is therefore not enough to destroy it:
    // detach has to break this cycle.
    selfReference_ = shared_from_this();
    if (auto driver = driverClient_.lock())
        da::DASessionSetDispatchQueue(daSession_, driver->notificationQueue());
    da::DARegisterDiskAppearedCallback(daSession_, &volumeMatch, &StorageDevice::volumeAdded, selfPointer_);
    da::DARegisterDiskDisappearedCallback(daSession_, &volumeMatch, &StorageDevice::volumeRemoved, selfPointer_);
    da::DARegisterDiskDescriptionChangedCallback(daSession_, &volumeMatch, nullptr, &StorageDevice::volumeChanged,
                                                 selfPointer_);
    da::DARegisterDiskAppearedCallback(daSession_, &mediaMatch, &StorageDevice::mediaAdded, selfPointer_);
}

void StorageDevice::unregisterDACallbacks()
{
    if (!daSession_) {
        appLog().log("unregisterDACallbacks failed to get daSession");
        return;
    }
    // An unregistration must name the same function and context as the registration, so a callback
    // added in registerDACallbacks needs its counterpart here.
    da::DAUnregisterCallback(daSession_, reinterpret_cast<void*>(&StorageDevice::volumeAdded), selfPointer_);
    da::DAUnregisterCallback(daSession_, reinterpret_cast<void*>(&StorageDevice::volumeRemoved), selfPointer_);
    da::DAUnregisterCallback(daSession_, reinterpret_cast<void*>(&StorageDevice::volumeChanged), selfPointer_);
    da::DAUnregisterCallback(daSession_, reinterpret_cast<void*>(&StorageDevice::mediaAdded), selfPointer_);
    da::DASessionSetDispatchQueue(daSession_, std::nullopt);
    // The reference goes last: it may be the one that keeps this object alive.
    auto last = std::move(selfReference_);
    daSession_.reset();
}

// Common path of the static callbacks. The shared pointer taken from the context keeps the object
// alive until the handler returns, even if the handler's work leads to a detach. An event without
// a description or without a living driver client is dropped.
void StorageDevice::run(const da::DADiskRef& disk, void* context, Handler handler)
{
    if (!context)
        return;
    auto self = static_cast<StorageDevice*>(context)->shared_from_this();
    auto description = da::DADiskCopyDescription(disk);
    auto driver = self->driverClient_.lock();
    if (!description || !driver)
        return;
    driver->notificationQueue().assertCurrent();
    ((*self).*handler)(disk, *description, *driver);
}

void StorageDevice::mediaAdded(da::DADiskRef disk, void* context)
{
    // One that has found its own whole disk has nothing to learn from another appearance, and
    // skips the reads its tests take.
    if (context && static_cast<StorageDevice*>(context)->mediaService_ != 0)
        return;
    run(disk, context, &StorageDevice::onMediaAdded);
}

void StorageDevice::volumeAdded(da::DADiskRef disk, void* context) { run(disk, context, &StorageDevice::onVolumeAdded); }

void StorageDevice::volumeRemoved(da::DADiskRef disk, void* context)
{
    run(disk, context, &StorageDevice::onVolumeRemoved);
}

void StorageDevice::volumeChanged(da::DADiskRef disk, const std::vector<std::string>&, void* context)
{
    run(disk, context, &StorageDevice::onVolumeChanged);
}

void StorageDevice::onMediaAdded(const da::DADiskRef& disk, const DiskDescription& description,
                                  DriverClientBase& driverClient)
{
    auto bsd = descriptionText(description, da::kDADiskDescriptionMediaBSDNameKey);
    // The copy comes with a reference that this method must release, which it does at the end; the
    // early return below has nothing to release.
    iok::io_object_t media = da::DADiskCopyIOMedia(disk);
    if (media == 0) {
        appLog().log("mediaAdded: no media service");
        return;
    }
    // A container disk of ours: named by the driver, made by the vendor, and carrying its GUID.
    std::optional<std::string> containerGUID;
    auto mediaName = descriptionText(description, da::kDADiskDescriptionMediaNameKey);
    auto vendor = descriptionText(description, da::kDADiskDescriptionDeviceVendorKey);
    // The registry name only has to exist; its value isn't compared. The GUID is looked up last,
    // once the name and vendor tests have passed.
    if (registryText(media, "name") && vendor == driver_vendor && mediaName && mediaName->starts_with(driver_vendor))
        containerGUID = registryText(media, "guid");
    // An empty containerGUID doesn't equal guid_, so a disk that failed the tests above is left
    // out here. The member takes its own reference, separate from the one released below.
    if (containerGUID == guid_ && mediaService_ == 0) {
        iok::IOObjectRetain(media);
        mediaService_ = media;
        bsdName_ = bsd;
        driverClient.notify(DriverChange::mediaAdded);
    }
    iok::IOObjectRelease(media);
}

// Adds a volume of this container. The description is tested first: a media UUID, a content type
// other than the EFI system partition, and a leaf, meaning a disk that isn't divided further. Only
// then is the media object fetched and its GUID read from the registry.
void StorageDevice::onVolumeAdded(const da::DADiskRef& disk, const DiskDescription& description,
                                  DriverClientBase& driverClient)
{
    auto [name, kind, path] = volumeFacts(description);
    auto uuid = mediaUUIDOf(description, "volumeAdded");
    if (!uuid)
        return;
    auto content = descriptionText(description, da::kDADiskDescriptionMediaContentKey);
    if (!content) {
        appLog().log("volumeAdded: no content string");
        return;
    }
    if (*content == efiSystemPartitionType)
        return;
    auto leaf = descriptionFlag(description, da::kDADiskDescriptionMediaLeafKey);
    if (!leaf) {
        appLog().log("volumeAdded: no leaf key");
        return;
    }
    if (!*leaf) {
        appLog().log("volumeAdded: not leaf");
        return;
    }
    iok::io_object_t media = da::DADiskCopyIOMedia(disk);
    if (media == 0) {
        appLog().log("volumeAdded: no media service");
        return;
    }
    // A volume that is already known is left as it is, with no second entry and no notification.
    // The GUID may come from an ancestor in the registry, as a partition's own entry need not
    // carry it.
    if (registryText(media, "guid") == guid_ && !volumes_.count(*uuid)) {
        // This reference belongs to the map entry through volMedia and is released by removeVolume
        // or detach; the one from the copy is released at the end of this method.
        iok::IOObjectRetain(media);
        auto volume = std::make_shared<StorageVolume>(*uuid, name, kind, path, media);
        // The delayed call shares ownership of the volume, so the object still exists if the
        // volume is removed within that second.
        platform::dispatch::Queue::global().asyncAfter(std::chrono::seconds(1), [volume] { volume->setIcon(); });
        volumes_[*uuid] = volume;
        appLog().log(fmt::format("volumeAdded: added {} to volumes for {}. Now have {}", *uuid, guid_, volumes_.size()));
        driverClient.notify(DriverChange::volumeAdded);
    }
    iok::IOObjectRelease(media);
}

void StorageDevice::onVolumeRemoved(const da::DADiskRef&, const DiskDescription& description,
                                  DriverClientBase& driverClient)
{
    // The removal searches the device client's whole set of storage devices, so without a living
    // client nothing is removed or reported.
    auto deviceClient = deviceClient_.lock();
    if (!deviceClient)
        return;
    if (auto uuid = mediaUUIDOf(description, "volumeRemoved"))
        removeVolume(driverClient, *deviceClient, *uuid);
}

// Removes the volume from whichever of the client's storage devices list it, not just the one that
// got the event. If several sessions report the same disk, the first call removes it and later
// ones find nothing and stay silent.
void StorageDevice::removeVolume(DriverClientBase& driverClient, DeviceClient& deviceClient, const std::string& mediaUUID)
{
    driverClient.notificationQueue().assertCurrent();
    for (const auto& [guid, device] : deviceClient.storageDevices()) {
        auto it = device->volumes_.find(mediaUUID);
        if (it == device->volumes_.end())
            continue;
        // Keeps the volume alive past the erase, so its media reference can still be released
        // below.
        auto volume = it->second;
        device->volumes_.erase(it);
        appLog().log(fmt::format("removeVolume: removed {} from volumes for {}. Now have {}", mediaUUID, device->guid_,
                                 device->volumes_.size()));
        if (volume->volMedia != 0)
            iok::IOObjectRelease(volume->volMedia);
        driverClient.notify(DriverChange::volumeRemoved);
    }
}

void StorageDevice::onVolumeChanged(const da::DADiskRef&, const DiskDescription& description,
                                  DriverClientBase& driverClient)
{
    auto [name, kind, path] = volumeFacts(description);
    auto uuid = mediaUUIDOf(description, "volumeChanged");
    if (!uuid)
        return;
    auto it = volumes_.find(*uuid);
    if (it == volumes_.end()) {
        appLog().log(fmt::format("volumeChanged: mediaUUID {} not in volumes collection", *uuid));
        return;
    }
    // Only an explicit false removes the volume. A missing leaf key gives an empty optional, which
    // doesn't equal false, and the volume is updated instead.
    if (descriptionFlag(description, da::kDADiskDescriptionMediaLeafKey) == false) {
        if (auto deviceClient = deviceClient_.lock())
            removeVolume(driverClient, *deviceClient, *uuid);
    } else {
        StorageVolume& volume = *it->second;
        // The new values replace the old even when they are missing: an unmount clears volPath,
        // and hasMountedVolume no longer counts this volume.
        volume.volPath = path;
        volume.volKind = kind;
        volume.volName = name;
        refreshVolumeCapacity(volume);
        // Renaming a container's only volume renames the container.
        if (nsInfo_.nguid && nsInfo_.name && name && *name != *nsInfo_.name && volumes_.size() == 1) {
            if (auto deviceClient = deviceClient_.lock()) {
                std::string newName = *name;
                deviceClient->setContainerName(*nsInfo_.nguid, newName, [newName](auto, std::optional<LocalizedError> error) {
                    if (error)
                        appLog().log(fmt::format(
                            "volumeChanged: failed to change container name to new vol name {}: {}\n", newName,
                            error->localizedDescription()));
                });
            }
        }
    }
    // Sent after a removal as well: a listed volume that stops being a leaf gives volumeRemoved
    // first and then volumeChanged.
    driverClient.notify(DriverChange::volumeChanged);
}

// Reads the free and total bytes of a mounted volume. Without a mount point, or when the query
// fails, the earlier numbers stay.
void StorageDevice::refreshVolumeCapacity(StorageVolume& volume)
{
    if (!volume.volPath)
        return;
    std::error_code ec;
    // The error_code form reports a failure through ec instead of throwing; the sizes it returns
    // then are no real values, so ec is tested before they are used.
    auto space = std::filesystem::space(*volume.volPath, ec);
    if (ec) {
        std::string url = "file://" + *volume.volPath;
        if (!url.ends_with('/'))
            url += '/';
        appLog().log(fmt::format("failed to stat volume {}\n", url));
        return;
    }
    volume.volFree = static_cast<int64_t>(space.available);
    volume.volSize = static_cast<int64_t>(space.capacity);
}

}  // namespace quiven
