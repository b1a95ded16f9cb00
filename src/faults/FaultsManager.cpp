/*
 * Keeps the two sources untouched and builds the merged view anew at each call.
 */
#include "faults/FaultsManager.h"

namespace quiven {

FaultsManager::FaultsManager(platform::dispatch::Queue queue) : queue_(std::move(queue)) {}

std::optional<LogFaultManagement> FaultsManager::faults() const
{
    if (!deviceDetectedFaults_)
        return appDetectedFaults_;
    LogFaultManagement merged = *deviceDetectedFaults_;
    // Inserting skips keys already there, so the device's copy must come first for its faults to
    // win.
    if (appDetectedFaults_)
        merged.faults.insert(appDetectedFaults_->faults.begin(), appDetectedFaults_->faults.end());
    return merged;
}

}  // namespace quiven
