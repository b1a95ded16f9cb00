/*
 * Builds the service name that keeps one environment's accounts apart from those of the others.
 */
#include "account/KeychainAppAccount.h"

namespace quiven {

std::string KeychainAppAccount::serviceName() const
{
    std::string service = "group.com.quiven.auth";
    if (env_ != NetworkEnvironment::official)
        service += "." + std::string(name(env_));
    return service;
}

}  // namespace quiven
