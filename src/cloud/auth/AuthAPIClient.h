// The client of the cloud's sign-in service: signs a device in with a token the device signed,
// a user with e-mail address and password, exchanges a refresh token for a new pair and asks
// for a password reset. Every token pair it hands on has been verified against the keys the
// service publishes, carries a live "exp" and the environment's sign-in address as "iss".
//
// Each operation calls its completion exactly once: before the call returns when the request
// could not be built, otherwise on the session's queue of the CloudAPI that sent it. A 302 that
// reaches the reply handling is notSupported. The password, the tokens, the query and the form
// body never appear in a log line or an error text of this client.
//
// Creating a client stores its environment as the whole process's (NetworkConfiguration).
//
// The user sign-in and the refresh are virtual so that a caller's test can stand in a client
// that answers as the service never would (neither a reply nor an error, say).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cloud/auth/AuthAPIAuthorizeResponse.h"
#include "cloud/auth/AuthAPIFailure.h"
#include "cloud/core/CloudAPI.h"
#include "foundation/NetworkEnvironment.h"

namespace quiven {

class AuthAPIClient {
public:
    // Exactly one of the two is present.
    using TokenCompletion = std::function<void(std::optional<AuthAPIAuthorizeResponse>, std::optional<AuthAPIFailure>)>;
    // No failure on success.
    using ResetCompletion = std::function<void(std::optional<AuthAPIFailure>)>;

    explicit AuthAPIClient(NetworkEnvironment env);
    virtual ~AuthAPIClient() = default;
    AuthAPIClient(const AuthAPIClient&) = default;
    AuthAPIClient& operator=(const AuthAPIClient&) = default;

    const CloudAPI& cloud() const { return cloud_; }
    const CloudAPI& utilCloud() const { return utilCloud_; }
    const std::string& clientId() const { return clientId_; }

    void authorizeDevice(const std::string& deviceToken, TokenCompletion completion) const;
    virtual void authorizeUser(const std::string& username, const std::string& password,
                               TokenCompletion completion) const;
    virtual void tokenFromRefresh(const std::string& refreshToken, TokenCompletion completion) const;
    void resetPassword(const std::string& emailAddress, ResetCompletion completion) const;

    // The handling of a token reply as the raw handling hands it on.
    void tokenCompletion(const std::optional<std::string>& data, const std::optional<HTTPResponse>& response,
                         const std::optional<CloudAPIError>& error, const TokenCompletion& completion) const;
    // Fetches the key set and hands on the reply once one key verifies both tokens.
    void verifyTokens(const std::string& accessToken, const std::string& refreshToken,
                      AuthAPIAuthorizeResponse response, TokenCompletion completion) const;

    // The form body of the refresh request: each value encoded as the form type requires.
    static std::string refreshForm(const std::string& clientId, const std::string& refreshToken);

private:
    void authorize(CloudAPI::QueryItems items, TokenCompletion completion) const;
    // The named error of a 400, 401 or 403 body, else unknownAPIError with its description.
    static AuthAPIFailure serverFailure(const char* operation, int status, const std::optional<std::string>& data);

    CloudAPI cloud_;
    CloudAPI utilCloud_;
    std::string clientId_;
};

}  // namespace quiven
