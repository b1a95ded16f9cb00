/*
 * Runs unmount, mount and eject as chains of DiskArbitration callbacks. A public routine gives the
 * caller's completion and the operation's options to claim(), which stores them in a
 * CallbackWrapper and passes that as a raw retained context to DADiskClaim. The claim handler
 * starts the operation with the same context, and the operation's handler gives the claim back.
 * finish() ends the chain by taking the reference back and calling the completion. Each path must
 * reach it exactly once: without it the wrapper leaks and the caller gets no answer, and a second
 * call would use a released object.
 */
#include "device/DiskRoutines.h"

#include "device/Retained.h"
#include "device/StopProgram.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quiven {

namespace da = platform::diskarbitration;

namespace disk_routines {

// These statuses have the top bit set and would be negative as signed integers. logRefusal
// therefore converts to uint32_t before they are compared or printed.
constexpr uint32_t kBusy = 0xF8DA0002;
constexpr uint32_t kNotFound = 0xF8DA0006;
constexpr uint32_t kNotMounted = 0xF8DA0007;

using Outcome = std::optional<StorageError>;

// The wrapper behind a handler's context; a handler reached without one stops the program.
CallbackWrapper& wrapperOf(void* context, const char* withoutContext)
{
    if (!context)
        stopProgram(withoutContext);
    // The retained reference stays in place, so the same context can travel on to the next
    // handler; finish() is what consumes it.
    return retainedObject<CallbackWrapper>(context);
}

// Logs the refusal; its status.
uint32_t logRefusal(const char* routine, const std::string& name, const char* step, const da::DADissenterRef& dissenter)
{
    auto status = static_cast<uint32_t>(da::DADissenterGetStatus(dissenter));
    appLog().log(fmt::format("{}: {} {} dissenter: {:08x}", routine, name, step, status));
    return status;
}

// Ends the chain: the caller's completion, then the wrapper's reference goes.
void finish(void* context, Outcome outcome)
{
    // The local pointer keeps the wrapper alive while the callback runs. After this function the
    // context and any reference from wrapperOf are no longer valid.
    auto wrapper = takeRetained<CallbackWrapper>(context);
    wrapper->callback(std::move(outcome));
}

std::string volumeName(const da::DADiskRef& disk)
{
    return diskDescriptionName(disk, da::kDADiskDescriptionVolumeNameKey);
}

void unmountDone(da::DADiskRef disk, da::DADissenterRef dissenter, void* context)
{
    wrapperOf(context, "unmountVolume DADiskUnmount called without context");
    std::string name = volumeName(disk);
    Outcome outcome;
    if (dissenter) {
        uint32_t status = logRefusal("unmountVolume", name, "unmount", dissenter);
        // Status 0 and not mounted leave the outcome empty, which finish() passes on as success. A
        // busy volume, for instance, becomes unmountFailed.
        if (status != 0 && status != kNotMounted)
            outcome = StorageError::unmountFailed(name);
    }
    // The claim goes back before the completion runs, so an operation that the caller starts from
    // there does not meet this claim.
    da::DADiskUnclaim(disk);
    finish(context, std::move(outcome));
}

void unmountClaimDone(da::DADiskRef disk, da::DADissenterRef dissenter, void* context)
{
    CallbackWrapper& wrapper = wrapperOf(context, "unmountVolume DADiskClaim called without context");
    std::string name = volumeName(disk);
    if (dissenter) {
        uint32_t status = logRefusal("unmountVolume", name, "claim", dissenter);
        // The chain ends here without an unclaim, because the refused claim was not obtained.
        finish(context, status == 0 || status == kNotFound ? Outcome() : StorageError::unmountFailed(name));
        return;
    }
    da::DADiskUnmount(disk, wrapper.options, &unmountDone, context);
}

void mountDone(da::DADiskRef disk, da::DADissenterRef dissenter, void* context)
{
    wrapperOf(context, "mountVolume DADiskMount called without context");
    std::string name = volumeName(disk);
    Outcome outcome;
    if (dissenter) {
        uint32_t status = logRefusal("mountVolume", name, "mount", dissenter);
        // Busy counts as done only when the volume is in fact mounted, by whoever mounted it.
        auto description = da::DADiskCopyDescription(disk);
        // The description is read afresh after the refusal, and a volume path in it is the sign of
        // being mounted. Busy with a path succeeds; busy without one is mountFailed.
        bool mounted = description && description->contains(da::kDADiskDescriptionVolumePathKey) &&
                       (*description)[da::kDADiskDescriptionVolumePathKey].is_string();
        if (status != 0 && !(status == kBusy && mounted))
            outcome = StorageError::mountFailed(name);
    }
    da::DADiskUnclaim(disk);
    finish(context, std::move(outcome));
}

void mountClaimDone(da::DADiskRef disk, da::DADissenterRef dissenter, void* context)
{
    CallbackWrapper& wrapper = wrapperOf(context, "mountVolume DADiskClaim called without context");
    std::string name = volumeName(disk);
    if (dissenter) {
        // Unlike in unmount and eject, a refused claim is a failure whatever its status: a disk
        // that cannot be found has not been mounted.
        logRefusal("mountVolume", name, "claim", dissenter);
        finish(context, StorageError::mountFailed(name));
        return;
    }
    // A null mount point leaves the choice of place to DiskArbitration.
    da::DADiskMount(disk, nullptr, wrapper.options, &mountDone, context);
}

void ejectDone(da::DADiskRef disk, da::DADissenterRef dissenter, void* context)
{
    wrapperOf(context, "ejectDisk DADiskEject called without context");
    std::string name = diskDescriptionName(disk, da::kDADiskDescriptionMediaBSDNameKey);
    Outcome outcome;
    if (dissenter) {
        logRefusal("ejectDisk", name, "eject", dissenter);
        // A dissenter at this step is a failure whatever its status; there is no exception as
        // there is for the claim.
        outcome = StorageError::ejectFailed(name);
    }
    da::DADiskUnclaim(disk);
    finish(context, std::move(outcome));
}

void ejectClaimDone(da::DADiskRef disk, da::DADissenterRef dissenter, void* context)
{
    CallbackWrapper& wrapper = wrapperOf(context, "ejectDisk DADiskClaim called without context");
    std::string name = diskDescriptionName(disk, da::kDADiskDescriptionMediaBSDNameKey);
    if (dissenter) {
        uint32_t status = logRefusal("ejectDisk", name, "claim", dissenter);
        finish(context, status == 0 || status == kNotFound ? Outcome() : StorageError::ejectFailed(name));
        return;
    }
    da::DADiskEject(disk, wrapper.options, &ejectDone, context);
}

// Every routine starts alike: its wrapper, then the claim with the default options.
void claim(const da::DADiskRef& disk, uint32_t options, CallbackWrapper::Callback completion,
           da::DADiskClaimCallback claimDone)
{
    // The options belong to the operation after the claim, so they wait in the wrapper until the
    // claim handler reads them.
    void* context = passRetained(std::make_shared<CallbackWrapper>(options, std::move(completion)));
    // The two null arguments are the release callback and its context: no handler is registered
    // for another client's request to release the claim.
    da::DADiskClaim(disk, da::kDADiskClaimOptionDefault, nullptr, nullptr, claimDone, context);
}

}  // namespace disk_routines

std::string diskDescriptionName(const da::DADiskRef& disk, const char* key)
{
    auto description = da::DADiskCopyDescription(disk);
    if (!description)
        return "unknown volume";
    auto it = description->find(key);
    // The type check matters because description values can be other than text, and
    // get<std::string>() throws on those.
    return it != description->end() && it->is_string() ? it->get<std::string>() : "unknown volume";
}

void unmountVolume(const da::DADiskRef& disk, bool force, CallbackWrapper::Callback completion)
{
    uint32_t options = force ? da::kDADiskUnmountOptionForce : da::kDADiskUnmountOptionDefault;
    disk_routines::claim(disk, options, std::move(completion), &disk_routines::unmountClaimDone);
}

void mountVolume(const da::DADiskRef& disk, CallbackWrapper::Callback completion)
{
    disk_routines::claim(disk, da::kDADiskMountOptionDefault, std::move(completion), &disk_routines::mountClaimDone);
}

void ejectDisk(const da::DADiskRef& disk, CallbackWrapper::Callback completion)
{
    disk_routines::claim(disk, da::kDADiskEjectOptionDefault, std::move(completion), &disk_routines::ejectClaimDone);
}

}  // namespace quiven
