/*
 * Keeps the two sound hooks behind one mutex and plays whichever is asked for.
 */
#include "device/VolumeSounds.h"

#include <mutex>

namespace quiven {

namespace {

std::mutex hooksMutex;
VolumeSounds::Hook mountHook, unmountHook;

void play(const VolumeSounds::Hook& which)
{
    // Copied under the lock but called outside it, so a hook may itself call bind without
    // deadlocking on hooksMutex.
    VolumeSounds::Hook hook;
    {
        std::lock_guard l(hooksMutex);
        hook = which;
    }
    if (hook)
        hook();
}

}  // namespace

void VolumeSounds::bind(Hook mount, Hook unmount)
{
    std::lock_guard l(hooksMutex);
    mountHook = std::move(mount);
    unmountHook = std::move(unmount);
}

void VolumeSounds::playVolumeMount() { play(mountHook); }

void VolumeSounds::playVolumeUnmount() { play(unmountHook); }

}  // namespace quiven
