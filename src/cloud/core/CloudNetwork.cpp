/*
 * Ties the environment table to the platform's network code: the table's optional certificate file
 * shapes the TLS configuration given to each network access.
 */
#include "cloud/core/CloudNetwork.h"

#include "cloud/core/CloudEnvironments.h"
#include "platform/network/Trust.h"

namespace quiven {

QSslConfiguration cloudTlsConfiguration()
{
    return platform::network::tlsConfiguration(CloudEnvironments::process().caFile());
}

std::unique_ptr<platform::network::NetworkAccess> makeCloudNetworkAccess()
{
    return std::make_unique<platform::network::NetworkAccess>(cloudTlsConfiguration());
}

}  // namespace quiven
