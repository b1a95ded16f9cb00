#include "faults/FaultsManager.h"

namespace quiven {

FaultsManager::FaultsManager(platform::dispatch::Queue queue) : queue_(std::move(queue)) {}

std::optional<FaultsManager::FaultMap> FaultsManager::faults() const
{
    if (!deviceDetectedFaults_)
        return appDetectedFaults_;
    FaultMap merged = *deviceDetectedFaults_;
    if (appDetectedFaults_)
        merged.insert(appDetectedFaults_->begin(), appDetectedFaults_->end());
    return merged;
}

}  // namespace quiven
