// The disk routines behind the volume operations: each claims the disk so that no other
// process acts on it meanwhile, performs one DiskArbitration operation, releases the claim and
// then completes once, on the queue of the session that made the disk object, with no error
// on success. Every refusal is logged with its status as eight hexadecimal digits; the status
// decides whether the refusal counts as a failure.
#pragma once

#include "device/CallbackWrapper.h"
#include "platform/diskarbitration/DiskArbitration.h"

#include <string>

namespace quiven {

// The text under the key of the disk's description; "unknown volume" when the description
// cannot be read or holds no text there.
std::string diskDescriptionName(const platform::diskarbitration::DADiskRef& disk, const char* key);

// Unmounts a volume, forced when asked; fails with unmountFailed naming the volume. A claim
// refused as not found, or an unmount refused as not mounted, leaves nothing to do: success.
void unmountVolume(const platform::diskarbitration::DADiskRef& disk, bool force, CallbackWrapper::Callback completion);
// Mounts a volume at its default place; fails with mountFailed naming the volume. A mount
// refused as busy succeeds when the volume is mounted afterwards.
void mountVolume(const platform::diskarbitration::DADiskRef& disk, CallbackWrapper::Callback completion);
// Ejects a whole disk; fails with ejectFailed naming its BSD name. A claim refused as not found
// succeeds: the disk is gone already.
void ejectDisk(const platform::diskarbitration::DADiskRef& disk, CallbackWrapper::Callback completion);

}  // namespace quiven
