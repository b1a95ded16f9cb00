/*
 * Keeps one receiver for the whole process behind a mutex. Installing replaces it, and each
 * request takes a copy and calls that on its own thread.
 */
#include "logcapture/ForcedCaptures.h"

#include "foundation/host/AppLog.h"
#include "platform/oslog/Immortal.h"

#include <fmt/format.h>

#include <mutex>

namespace quiven {

namespace {

struct Receiving {
    std::mutex mutex;
    ForcedCaptureReceiver receiver;
};

Receiving& receiving()
{
    static platform::oslog::Immortal<Receiving> state;
    return *state;
}

}  // namespace

void setForcedCaptureReceiver(ForcedCaptureReceiver receiver)
{
    auto& state = receiving();
    std::lock_guard lock(state.mutex);
    state.receiver = std::move(receiver);
}

void requestForcedCapture(const std::string& fguid, std::shared_ptr<DriverClient> driverClient, VorcastTrigger trigger)
{
    ForcedCaptureReceiver receiver;
    {
        auto& state = receiving();
        std::lock_guard lock(state.mutex);
        // Copied so that the call runs without the lock: a receiver may then install another or
        // request a capture without deadlock. One just replaced can still be called.
        receiver = state.receiver;
    }
    if (!receiver) {
        appLog().log(fmt::format("captureForcedPeriodicLogs: no log service for {} ({})", fguid, rawValue(trigger)));
        return;
    }
    receiver(fguid, std::move(driverClient), trigger);
}

}  // namespace quiven
