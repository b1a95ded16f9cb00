/*
 * Keeps two optional tokens behind one mutex, so the updates and the take in tokenForRequest run
 * one at a time.
 */
#include "cloud/core/TokenState.h"

#include <mutex>
#include <utility>

namespace quiven {

TokenState::TokenState(std::optional<std::string> accessToken, std::optional<std::string> deviceToken)
    : accessToken_(std::move(accessToken)), deviceToken_(std::move(deviceToken))
{
}

void TokenState::updateAccessToken(std::string token)
{
    std::lock_guard lock(mutex_);
    accessToken_ = std::move(token);
}

void TokenState::updateDeviceToken(std::string token)
{
    std::lock_guard lock(mutex_);
    deviceToken_ = std::move(token);
}

std::optional<std::string> TokenState::tokenForRequest()
{
    std::lock_guard lock(mutex_);
    // std::exchange leaves the optional empty; a plain move would leave it holding a moved-from
    // string that still tests true.
    if (deviceToken_)
        return std::exchange(deviceToken_, std::nullopt);
    return accessToken_;
}

}  // namespace quiven
