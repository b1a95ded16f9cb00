// The two sign-in calls a device identity makes: the authorisation with a token the device
// signed, and the refresh grant. Each completes exactly once, on any thread, with a reply or a
// failure.
#pragma once

#include "cloud/auth/AuthAPIClient.h"

#include <memory>
#include <string>

namespace quiven {

class DeviceSignInClient {
public:
    using TokenCompletion = AuthAPIClient::TokenCompletion;
    virtual ~DeviceSignInClient() = default;
    virtual void authorizeDevice(const std::string& deviceToken, TokenCompletion completion) const = 0;
    virtual void tokenFromRefresh(const std::string& refreshToken, TokenCompletion completion) const = 0;

    // The sign-in client of the process's cloud environment.
    static std::shared_ptr<const DeviceSignInClient> forCurrentEnvironment();
};

}  // namespace quiven
