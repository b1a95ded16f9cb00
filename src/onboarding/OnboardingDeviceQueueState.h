// The devices to set up in one run of the onboarding window: those before the current index are
// done, the one at it is being set up, those after it wait. The queue follows the devices that
// come and go while the window is open. A plain value; main thread only.
#pragma once

#include "foundation/DeviceType.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quiven {

struct OnboardingDeviceContext {
    std::string fguid;
    DeviceType type = DeviceType::unknown;

    bool operator==(const OnboardingDeviceContext&) const = default;
};

struct OnboardingDeviceQueueState {
    enum class ReconciliationResult { unchanged, updated, currentDeviceDisconnected };

    // The device at the current index; none when the index is past the end (or the queue empty).
    std::optional<OnboardingDeviceContext> currentDevice() const;
    // Whether a device after the current one is among the candidates (fguids).
    bool hasNextDevice(const std::set<std::string>& candidates) const;

    // The devices, from the first.
    void replace(std::vector<OnboardingDeviceContext> with);
    void removeAll();
    // Moves to the next waiting device that is a candidate and returns it; the waiting devices
    // in front of it that are not leave the queue for good. None when no candidate waits (the
    // waiting devices looked at are gone then too, and the index stays).
    std::optional<OnboardingDeviceContext> advanceToNextDevice(const std::set<std::string>& candidates);
    // Merges the devices that need set-up now (pending) into the queue. While the current device
    // is attached (in connected), the devices up to it stay and the pending ones not among them
    // follow, each once; the index stays. A current device that is not attached leaves the
    // queue as it is. Without a current device the queue becomes pending from its first device.
    ReconciliationResult reconcile(const std::vector<OnboardingDeviceContext>& pending,
                                   const std::set<std::string>& connected);

    std::vector<OnboardingDeviceContext> devices;
    // May point past the end: then there is no current device.
    int64_t currentIndex = 0;
};

}  // namespace quiven
