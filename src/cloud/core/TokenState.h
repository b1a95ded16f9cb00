// The bearer tokens of one cloud client: the signed-in access token, and a device-signed token
// that serves exactly the next request. Safe to use from any thread.
#pragma once

#include <optional>
#include <string>

#include "cloud/core/ExclusiveMutex.h"

namespace quiven {

class TokenState {
public:
    explicit TokenState(std::optional<std::string> accessToken = std::nullopt,
                        std::optional<std::string> deviceToken = std::nullopt);
    TokenState(const TokenState&) = delete;
    TokenState& operator=(const TokenState&) = delete;

    void updateAccessToken(std::string token);
    void updateDeviceToken(std::string token);

    // The device token if one is held, removing it in the same step so that no two requests get
    // it; otherwise the access token, which stays. None when neither is held.
    std::optional<std::string> tokenForRequest();

private:
    ExclusiveMutex mutex_;
    std::optional<std::string> accessToken_;
    std::optional<std::string> deviceToken_;
};

}  // namespace quiven
