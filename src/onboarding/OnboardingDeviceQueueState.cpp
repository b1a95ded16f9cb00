/*
 * Keeps the list of devices to set up in step with an index that splits it into done, current and
 * waiting. advanceToNextDevice() moves the index and prunes waiting devices, while reconcile()
 * rebuilds the waiting part from fresh data and leaves the part up to the current device alone.
 * Both methods compare devices with others by fguid.
 */
#include "onboarding/OnboardingDeviceQueueState.h"

namespace quiven {

namespace {

// The index is signed and may lie past the end, so it is checked here before it is cast to size_t.
bool validIndex(const std::vector<OnboardingDeviceContext>& devices, int64_t index)
{
    return index >= 0 && index < static_cast<int64_t>(devices.size());
}

}  // namespace

std::optional<OnboardingDeviceContext> OnboardingDeviceQueueState::currentDevice() const
{
    if (!validIndex(devices, currentIndex))
        return std::nullopt;
    return devices[static_cast<size_t>(currentIndex)];
}

bool OnboardingDeviceQueueState::hasNextDevice(const std::set<std::string>& candidates) const
{
    // Looks without changing anything, whereas advanceToNextDevice() erases the devices it passes
    // over.
    if (!validIndex(devices, currentIndex + 1))
        return false;
    for (size_t i = static_cast<size_t>(currentIndex + 1); i < devices.size(); ++i)
        if (candidates.contains(devices[i].fguid))
            return true;
    return false;
}

void OnboardingDeviceQueueState::replace(std::vector<OnboardingDeviceContext> with)
{
    devices = std::move(with);
    currentIndex = 0;
}

void OnboardingDeviceQueueState::removeAll()
{
    devices.clear();
    currentIndex = 0;
}

std::optional<OnboardingDeviceContext> OnboardingDeviceQueueState::advanceToNextDevice(
    const std::set<std::string>& candidates)
{
    while (validIndex(devices, currentIndex + 1)) {
        const size_t next = static_cast<size_t>(currentIndex + 1);
        if (candidates.contains(devices[next].fguid)) {
            currentIndex = currentIndex + 1;
            return devices[next];
        }
        // Erasing moves the following device into the same place, so the index need not change.
        // With A, B, C at index 0 and C the one candidate, B is erased, the index becomes 1 and C
        // is returned.
        devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(next));
    }
    return std::nullopt;
}

OnboardingDeviceQueueState::ReconciliationResult OnboardingDeviceQueueState::reconcile(
    const std::vector<OnboardingDeviceContext>& pending, const std::set<std::string>& connected)
{
    const std::optional<OnboardingDeviceContext> current = currentDevice();
    if (!current) {
        if (pending == devices)
            return ReconciliationResult::unchanged;
        replace(pending);
        return ReconciliationResult::updated;
    }
    // Returns before anything is changed, so the caller decides what becomes of the queue.
    if (!connected.contains(current->fguid))
        return ReconciliationResult::currentDeviceDisconnected;

    // The devices handled so far stay, attached or not; the current one stays current.
    std::vector<OnboardingDeviceContext> merged(devices.begin(),
                                                devices.begin() + static_cast<std::ptrdiff_t>(currentIndex + 1));
    std::set<std::string> seen;
    for (const auto& device : merged)
        seen.insert(device.fguid);
    // The waiting devices take the order of pending, and those no longer in it drop out. With A,
    // B, C at index 1 and pending D, B, C, D, the result is A, B, D, C.
    for (const auto& device : pending)
        if (seen.insert(device.fguid).second)
            merged.push_back(device);
    // The comparison covers order and type too, so a mere reordering counts as an update.
    if (merged == devices)
        return ReconciliationResult::unchanged;
    devices = std::move(merged);
    return ReconciliationResult::updated;
}

}  // namespace quiven
