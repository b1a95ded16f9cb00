#include "shell/AppTerminationManager.h"

namespace quiven {

AppTerminationManager& AppTerminationManager::shared()
{
    // Immortal: the capture's queue may still write it while the process exits.
    static auto* manager = new AppTerminationManager;
    return *manager;
}

}  // namespace quiven
