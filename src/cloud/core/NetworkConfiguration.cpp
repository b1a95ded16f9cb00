/*
 * Holds one optional environment behind a lock and resolves it to a table entry anew on each
 * getter call. Callers that need a matching set of addresses must therefore have no store between
 * their calls.
 */
#include "cloud/core/NetworkConfiguration.h"

#include <mutex>

#include "cloud/core/CloudEnvironments.h"

#ifndef QUIVEN_CLOUD_DEFAULT_ENV
#define QUIVEN_CLOUD_DEFAULT_ENV development
#endif

namespace quiven {

NetworkConfiguration& NetworkConfiguration::shared()
{
    // Never destroyed, as an immortal static would be (the constructor is private to the class).
    static NetworkConfiguration& instance = *new NetworkConfiguration;
    return instance;
}

NetworkEnvironment NetworkConfiguration::defaultEnvironment()
{
    // The macro is pasted in as an enumerator's name, so the setting must spell one exactly or the
    // build fails.
    return NetworkEnvironment::QUIVEN_CLOUD_DEFAULT_ENV;
}

void NetworkConfiguration::setEnvironment(NetworkEnvironment environment)
{
    std::lock_guard lock(mutex_);
    environment_ = environment;
}

const CloudEnvironment& NetworkConfiguration::current()
{
    NetworkEnvironment environment;
    {
        // The lock covers only the copy; the table lookup then works on the local value.
        std::lock_guard lock(mutex_);
        environment = environment_.value_or(defaultEnvironment());
    }
    return CloudEnvironments::process()[environment];
}

std::string NetworkConfiguration::getBaseURL() { return current().baseURL; }
std::string NetworkConfiguration::getAuthURL() { return current().authURL; }
std::string NetworkConfiguration::getAuthUtilURL() { return current().authUtilURL; }
std::string NetworkConfiguration::getClientId() { return current().clientId; }

}  // namespace quiven
