/*
 * Adapts the cloud authentication client to the interface a device identity calls, passing both
 * requests and their completions through unchanged.
 */
#include "deviceaccount/identity/DeviceSignInClient.h"

#include "foundation/NetworkEnvManager.h"

namespace quiven {

namespace {

class AuthAPISignIn final : public DeviceSignInClient {
public:
    explicit AuthAPISignIn(NetworkEnvironment env) : client_(env) {}
    void authorizeDevice(const std::string& deviceToken, TokenCompletion completion) const override
    {
        client_.authorizeDevice(deviceToken, std::move(completion));
    }
    void tokenFromRefresh(const std::string& refreshToken, TokenCompletion completion) const override
    {
        client_.tokenFromRefresh(refreshToken, std::move(completion));
    }

private:
    AuthAPIClient client_;
};

}  // namespace

std::shared_ptr<const DeviceSignInClient> DeviceSignInClient::forCurrentEnvironment()
{
    // The environment is read anew at each call and handed over by value, and each call makes its
    // own client.
    return std::make_shared<AuthAPISignIn>(NetworkEnvManager::shared().env);
}

}  // namespace quiven
