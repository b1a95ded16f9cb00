/*
 * Settles which network environment applies: an explicitly given one wins, otherwise the launch
 * preference decides. The shared instance is built on first use without an argument, so it reads
 * the preference then and not again.
 */
#include "foundation/NetworkEnvManager.h"

#include "foundation/preferences/Preferences.h"
#include "platform/oslog/Immortal.h"

namespace quiven {

NetworkEnvManager::NetworkEnvManager(std::optional<NetworkEnvironment> env)
    : env(env ? *env : environment(Preferences::shared().quivenLaunchCloud))
{
}

const NetworkEnvManager& NetworkEnvManager::shared()
{
    static const platform::oslog::Immortal<NetworkEnvManager> shared;
    return *shared;
}

NetworkEnvironment NetworkEnvManager::environment(std::string_view launchOption)
{
    if (launchOption == "development")
        return NetworkEnvironment::development;
    if (launchOption == "internal")
        return NetworkEnvironment::internal;
    if (launchOption == "beta")
        return NetworkEnvironment::beta;
    // Any other text, including an empty or differently cased one, means official.
    return NetworkEnvironment::official;
}

}  // namespace quiven
