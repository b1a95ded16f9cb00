/*
 * Selects the shared network environment before creating the mock or the real client, so the
 * client's construction already runs under `env`.
 */
#include "cloud/api/QuivenAPI.h"

#include "cloud/api/MockQuivenAPIClient.h"
#include "cloud/core/NetworkConfiguration.h"

namespace quiven {

QuivenAPI::QuivenAPI(bool mock, NetworkEnvironment env)
{
    NetworkConfiguration::shared().setEnvironment(env);
    if (mock)
        client_ = std::make_shared<MockQuivenAPIClient>();
    else
        client_ = std::make_shared<QuivenAPIClient>();
}

}  // namespace quiven
