// Awaitable sign-in: the access token of a user signed in with name and password, or of a device
// signed in with a token it signed, as the result of one awaited call. Each call makes its own
// sign-in client for the environment and releases it when the call resumes; storing or
// refreshing tokens is the account code's business. The sign-in client's failure is handed on
// unchanged. Await on the Qt main thread: that is where the call resumes.
#pragma once

#include "cloud/auth/AuthAPIClient.h"
#include "cloud/auth/AuthAPIFailure.h"
#include "foundation/NetworkEnvironment.h"

#include <QCoroTask>

#include <expected>
#include <functional>
#include <string>

namespace quiven {

using AccessTokenResult = std::expected<std::string, AuthAPIFailure>;

QCoro::Task<AccessTokenResult> getUserAccessTokenAsync(std::string username, std::string password,
                                                       NetworkEnvironment endpoint);
QCoro::Task<AccessTokenResult> getDeviceAccessTokenAsync(std::string deviceToken, NetworkEnvironment endpoint);

// The suspension both use: `start` sends the request with the completion it is given. The first
// call of that completion resumes the caller, on the main thread; a later one is only logged
// (under `label`, the operation's name). An error is handed on as it is; a reply with an access
// token gives that token; a reply with neither gives CloudAPIError::noData, so no caller waits
// for ever.
QCoro::Task<AccessTokenResult> awaitAccessToken(std::string label,
                                                std::function<void(AuthAPIClient::TokenCompletion)> start);

}  // namespace quiven
