// DiskArbitration stand-in: sessions scheduled on a dispatch queue, disk appeared / peek /
// disappeared / description-changed callbacks filtered by match dictionaries, disks made from
// BSD names or IOMedia objects, their descriptions, and claim, mount, unmount, eject and rename
// with dissenters. The disks are those the stand-in driver presents to this host; a volume is a
// folder under the sim root ($QUIVEN_SIM_ROOT/Volumes/<name>). Sessions, disks and dissenters
// are reference-counted values (shared pointers); callbacks run on the session's queue.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/IOKit.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::diskarbitration {

using DAReturn = int32_t;
inline constexpr DAReturn kDAReturnSuccess = 0;
inline constexpr DAReturn kDAReturnError = static_cast<DAReturn>(0xF8DA0001);
inline constexpr DAReturn kDAReturnBusy = static_cast<DAReturn>(0xF8DA0002);
inline constexpr DAReturn kDAReturnBadArgument = static_cast<DAReturn>(0xF8DA0003);
inline constexpr DAReturn kDAReturnExclusiveAccess = static_cast<DAReturn>(0xF8DA0004);
inline constexpr DAReturn kDAReturnNoResources = static_cast<DAReturn>(0xF8DA0005);
inline constexpr DAReturn kDAReturnNotFound = static_cast<DAReturn>(0xF8DA0006);
inline constexpr DAReturn kDAReturnNotMounted = static_cast<DAReturn>(0xF8DA0007);
inline constexpr DAReturn kDAReturnNotPermitted = static_cast<DAReturn>(0xF8DA0008);
inline constexpr DAReturn kDAReturnNotReady = static_cast<DAReturn>(0xF8DA000A);
inline constexpr DAReturn kDAReturnUnsupported = static_cast<DAReturn>(0xF8DA000C);

inline constexpr const char* kDADiskDescriptionMediaBSDNameKey = "DAMediaBSDName";
inline constexpr const char* kDADiskDescriptionMediaNameKey = "DAMediaName";
inline constexpr const char* kDADiskDescriptionMediaUUIDKey = "DAMediaUUID";
inline constexpr const char* kDADiskDescriptionMediaContentKey = "DAMediaContent";
inline constexpr const char* kDADiskDescriptionMediaLeafKey = "DAMediaLeaf";
inline constexpr const char* kDADiskDescriptionMediaWholeKey = "DAMediaWhole";
inline constexpr const char* kDADiskDescriptionMediaSizeKey = "DAMediaSize";
inline constexpr const char* kDADiskDescriptionVolumeNameKey = "DAVolumeName";
inline constexpr const char* kDADiskDescriptionVolumeKindKey = "DAVolumeKind";
inline constexpr const char* kDADiskDescriptionVolumePathKey = "DAVolumePath";  // the mount point's path
inline constexpr const char* kDADiskDescriptionDeviceInternalKey = "DADeviceInternal";
// The registry path (IORegistryEntryGetPath, service plane) of the device the media sits on: a
// container's disk and its partitions carry the path of the container's namespace service.
inline constexpr const char* kDADiskDescriptionDevicePathKey = "DADevicePath";
inline constexpr const char* kDADiskDescriptionDeviceVendorKey = "DADeviceVendor";
inline constexpr const char* kDADiskDescriptionDeviceModelKey = "DADeviceModel";

inline constexpr uint32_t kDADiskClaimOptionDefault = 0;
inline constexpr uint32_t kDADiskUnmountOptionDefault = 0;
inline constexpr uint32_t kDADiskUnmountOptionForce = 0x00080000;
inline constexpr uint32_t kDADiskUnmountOptionWhole = 0x00000001;
inline constexpr uint32_t kDADiskMountOptionDefault = 0;
inline constexpr uint32_t kDADiskEjectOptionDefault = 0;
inline constexpr uint32_t kDADiskRenameOptionDefault = 0;

using Description = nlohmann::json;  // an object of the keys above

struct DASession;
struct DADisk;
struct DADissenter;
using DASessionRef = std::shared_ptr<DASession>;
using DADiskRef = std::shared_ptr<DADisk>;
using DADissenterRef = std::shared_ptr<const DADissenter>;

using DADiskAppearedCallback = void (*)(DADiskRef disk, void* context);
using DADiskPeekCallback = void (*)(DADiskRef disk, void* context);
using DADiskDisappearedCallback = void (*)(DADiskRef disk, void* context);
using DADiskDescriptionChangedCallback = void (*)(DADiskRef disk, const std::vector<std::string>& keys, void* context);
using DADiskClaimCallback = void (*)(DADiskRef disk, DADissenterRef dissenter, void* context);
using DADiskClaimReleaseCallback = DADissenterRef (*)(DADiskRef disk, void* context);
using DADiskMountCallback = void (*)(DADiskRef disk, DADissenterRef dissenter, void* context);
using DADiskUnmountCallback = DADiskMountCallback;
using DADiskEjectCallback = DADiskMountCallback;
using DADiskRenameCallback = DADiskMountCallback;

// A session on the default connection of this process (or on the given main port); null when
// the stand-in driver cannot be reached.
DASessionRef DASessionCreate(const void* allocator);
DASessionRef DASessionCreateForMainPort(platform::iokit::mach_port_t mainPort);
// Callbacks run on the queue; without a queue (or after DASessionUnscheduleFromQueue) they wait.
void DASessionSetDispatchQueue(const DASessionRef& session, std::optional<platform::dispatch::Queue> queue);

// `match`: every key it holds must equal the disk's description value; null matches every disk.
// A match with a text value (a device path, a media name) is offered only the disks whose
// description carries that value, so that sessions that each follow their own disks cost
// no more with many of them than one that follows them all.
// Registering "appeared" reports the disks present now; "peek" only those that appear later.
void DARegisterDiskAppearedCallback(const DASessionRef& session, const Description* match,
                                    DADiskAppearedCallback callback, void* context);
void DARegisterDiskPeekCallback(const DASessionRef& session, const Description* match, int32_t order,
                                DADiskPeekCallback callback, void* context);
void DARegisterDiskDisappearedCallback(const DASessionRef& session, const Description* match,
                                       DADiskDisappearedCallback callback, void* context);
// `watch`: the keys whose change is reported; null reports every change.
void DARegisterDiskDescriptionChangedCallback(const DASessionRef& session, const Description* match,
                                              const std::vector<std::string>* watch,
                                              DADiskDescriptionChangedCallback callback, void* context);
// Removes every registration of the callback with this context. Callbacks of those
// registrations that are queued but have not started yet are dropped.
void DAUnregisterCallback(const DASessionRef& session, void* callback, void* context);

// Null when the session is null, the name is empty, or the media is not a disk of this host.
DADiskRef DADiskCreateFromBSDName(const void* allocator, const DASessionRef& session, const char* name);
DADiskRef DADiskCreateFromIOMedia(const void* allocator, const DASessionRef& session,
                                  platform::iokit::io_service_t media);
// The disk whose volume is mounted at the path (its "DAVolumePath", compared as normalised
// paths); null when the session is null, the path is empty or no disk of this host is mounted there.
DADiskRef DADiskCreateFromVolumePath(const void* allocator, const DASessionRef& session, const std::string& path);
// The disk's current description; nullopt once the disk is gone, except for the disk that a
// disappeared callback receives, which keeps the description it had when it disappeared.
std::optional<Description> DADiskCopyDescription(const DADiskRef& disk);
// The disk's IOMedia object with one reference for the caller; 0 when it has none.
platform::iokit::io_service_t DADiskCopyIOMedia(const DADiskRef& disk);
const char* DADiskGetBSDName(const DADiskRef& disk);

// Each operation answers once, on the disk's session queue, with a null dissenter on success.
// The options word goes to the driver as given; a refusal's dissenter carries the driver's
// status, which may be kDAReturnSuccess when the driver refused with it.
void DADiskClaim(const DADiskRef& disk, uint32_t options, DADiskClaimReleaseCallback release, void* releaseContext,
                 DADiskClaimCallback callback, void* context);
void DADiskUnclaim(const DADiskRef& disk);
bool DADiskIsClaimed(const DADiskRef& disk);
void DADiskMount(const DADiskRef& disk, const char* path, uint32_t options, DADiskMountCallback callback,
                 void* context);
void DADiskUnmount(const DADiskRef& disk, uint32_t options, DADiskUnmountCallback callback, void* context);
void DADiskEject(const DADiskRef& disk, uint32_t options, DADiskEjectCallback callback, void* context);
void DADiskRename(const DADiskRef& disk, const std::string& name, uint32_t options, DADiskRenameCallback callback,
                  void* context);

DADissenterRef DADissenterCreate(const void* allocator, DAReturn status, std::string text = {});
DAReturn DADissenterGetStatus(const DADissenterRef& dissenter);
std::optional<std::string> DADissenterGetStatusString(const DADissenterRef& dissenter);

}  // namespace platform::diskarbitration
