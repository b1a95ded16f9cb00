// The cloud identity of one device, apart from the signed-in user: subject "qcsn_" + its GUID,
// the access and refresh tokens the keychain held when the identity was made, and the two ways
// to new ones: the refresh grant, and an authorisation with a token the device signs through
// the driver client. New tokens go only to the keychain, where the next identity finds them.
//
// Made per use. The keychain items ("<sub>:access token", "<sub>:refresh token", service
// "com.quiven.cloud", in the cloud access group) are shared with the status application.
#pragma once

#include "deviceaccount/identity/DeviceSignInClient.h"
#include "cloud/auth/AuthAPIError.h"
#include "deviceapi/LocalizedError.h"

#include <QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

class DriverClient;

class DeviceIdentity {
public:
    // A token and no error, or no token and the last error (none when none was recorded).
    using TokenCompletion = std::function<void(std::optional<std::string>, std::optional<LocalizedError>)>;
    using AuthorizeCompletion = DeviceSignInClient::TokenCompletion;

    // Reads both tokens from the keychain; a missing or unreadable item leaves its token absent.
    // Without a sign-in client, that of the process's cloud environment.
    DeviceIdentity(std::string deviceGUID, std::shared_ptr<DriverClient> dataSource,
                   std::shared_ptr<const DeviceSignInClient> authClient = nullptr);

    std::shared_ptr<const DeviceSignInClient> authClient;
    std::optional<std::string> sub;
    std::optional<std::string> access;   // as the keychain held it at creation
    std::optional<std::string> refresh;  // likewise
    std::string deviceGUID;
    std::shared_ptr<DriverClient> dataSource;

    // A stored access token that has not expired is handed over at once, on the caller's
    // thread. Otherwise the renewal runs on the global user-initiated queue: the refresh grant
    // when a refresh token is stored, then (unless the refresh failed in transport) the
    // authorisation with a device-signed token; the completion runs there.
    void getAccessToken(TokenCompletion completion) const;
    // The same, awaited on the main thread; deviceIDTokenError when neither token nor error came.
    QCoro::Task<std::expected<std::string, LocalizedError>> getAccessToken() const;
    // Has the device sign a token and authorises it; deviceIDTokenError when the device gave none.
    void authorize(AuthorizeCompletion completion) const;
    // Stores both tokens of a reply whose access token names this identity's subject, then names
    // the subject in quivenLoggedInDevice. A reply naming another subject is refused with
    // invalidToken and nothing is written; one whose access token has no subject is not stored.
    std::optional<AuthAPIError> saveTokens(const AuthAPIAuthorizeResponse& response) const;
    // What a caller does with the failure of a request that carried `token`: when the service
    // refused it (401), the stored access token is removed if it is still that one (a newer one
    // that another program stored stays), so that the next getAccessToken renews it instead of
    // handing the refused token on until its own expiry. True when the failure was a refusal.
    bool forgetIfRefused(const std::string& token, const LocalizedError& failure) const;
};

}  // namespace quiven
