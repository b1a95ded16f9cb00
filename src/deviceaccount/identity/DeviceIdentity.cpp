/*
 * Hands out the access token of one device and manages its tokens in the keychain, filed under a
 * sub made from the device's GUID. The stored tokens are read once, at construction; a held access
 * token is given out while its claims validate, and otherwise a renewal is started. Authorizing
 * takes two steps: a device token from the driver client, then its exchange through the sign-in
 * client. Saving or removing tokens changes the keychain but not the copies held here, so only an
 * identity built afterwards sees the change.
 */
#include "deviceaccount/identity/DeviceIdentity.h"

#include "deviceaccount/identity/DeviceIdentityRenewal.h"
#include "cloud/core/CloudAPIError.h"
#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "foundation/host/AppLog.h"
#include "foundation/preferences/Preferences.h"
#include "security/JWT.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include <fmt/format.h>

namespace quiven {

namespace {

// A failed keychain read looks the same as no stored token: the error is dropped.
std::optional<std::string> stored(const std::string& user, const KeychainItem& item)
{
    auto value = KeychainPersistence::getFromKeychain(user, item);
    return value ? std::optional<std::string>(std::move(*value)) : std::nullopt;
}

const AuthAPIError kDeviceIDTokenError{AuthAPIError::Case::deviceIDTokenError};

}  // namespace

// A GUID of "AB12" gives the sub "qcsn_AB12". It must be built before deviceGUID moves fguid away,
// and members are initialised in the order the class declares them, not the order of this list.
DeviceIdentity::DeviceIdentity(std::string fguid, std::shared_ptr<DriverClient> driverClient,
                               std::shared_ptr<const DeviceSignInClient> signIn)
    : authClient(signIn ? std::move(signIn) : DeviceSignInClient::forCurrentEnvironment()),
      sub("qcsn_" + fguid),
      deviceGUID(std::move(fguid)),
      dataSource(std::move(driverClient))
{
    access = stored(*sub, KeychainItem::accessTokenAPI);
    refresh = stored(*sub, KeychainItem::refreshTokenAPI);
}

void DeviceIdentity::getAccessToken(TokenCompletion completion) const
{
    if (access) {
        // Read without a key: the token is the service's, and only its expiry matters here.
        auto jwt = JWT::decode(*access, std::nullopt, false);
        // A token that can't be decoded becomes a decodeFailed error, so it takes the same way to
        // renewal as an expired one; only the log text differs.
        auto valid = jwt ? jwt->validateClaims() : std::unexpected(JWTError(JWTError::Case::decodeFailed));
        if (valid) {
            completion(*access, std::nullopt);
            return;
        }
        appLog().log(valid.error().kind() == JWTError::Case::claimsExpired ? "access token has expired. Creating"
                                                                           : "access token is invalid. Creating");
    }
    // Reached without a log line when no access token was stored.
    DeviceIdentityRenewal::start(*this, std::move(completion));
}

QCoro::Task<std::expected<std::string, LocalizedError>> DeviceIdentity::getAccessToken() const
{
    // The identity is copied before the first suspension, so the caller's may go away.
    CompletionAwaiter<std::optional<std::string>> answer(
        "getAccessToken()", [self = *this](TokenCompletion done) { self.getAccessToken(std::move(done)); });
    auto result = co_await answer;
    if (!result)
        co_return std::unexpected(result.error());
    // An answer with neither token nor error becomes deviceIDTokenError, so the awaiting caller
    // gets either a token or an error.
    if (!*result)
        co_return std::unexpected(LocalizedError(kDeviceIDTokenError));
    co_return std::move(**result);
}

void DeviceIdentity::authorize(AuthorizeCompletion completion) const
{
    if (!dataSource) {
        appLog().log("device authenticate failed to get device token: no driver client");
        completion(std::nullopt, AuthAPIFailure(kDeviceIDTokenError));
        return;
    }
    // The lambda takes its own copy of the client and the completion instead of this, so the
    // identity may be gone when the driver answers.
    dataSource->getAuthTokenForDevice(
        deviceGUID, [client = authClient, completion = std::move(completion)](std::optional<std::string> token,
                                                                              std::optional<LocalizedError> error) {
            if (token) {
                client->authorizeDevice(*token, completion);
                return;
            }
            appLog().log(fmt::format("device authenticate failed to get device token: {}",
                                     error ? error->localizedDescription() : "no token and no error"));
            // The driver's own error goes only to the log; the caller gets deviceIDTokenError
            // whatever the cause.
            completion(std::nullopt, AuthAPIFailure(kDeviceIDTokenError));
        });
}

// The result tells whether the failure was an unauthorized answer, not whether a token was
// removed.
bool DeviceIdentity::forgetIfRefused(const std::string& token, const LocalizedError& failure) const
{
    const auto* core = failure.as<CloudAPIError>();
    if (!core || core->kind() != CloudAPIError::Case::unauthorized)
        return false;
    // Compared with the keychain as it is now, not with the held copy: if a newer token has been
    // saved since the refused one was read, it stays.
    if (sub && stored(*sub, KeychainItem::accessTokenAPI) == token) {
        appLog().log(fmt::format("access token was refused for sub {}. Removing it", *sub));
        (void)KeychainPersistence::removeFromKeychain(*sub, KeychainItem::accessTokenAPI);
    }
    return true;
}

// Only tokens issued for another sub give an error. An empty result doesn't prove that anything
// was stored: it also covers a missing token, one without a readable sub, and a failed keychain
// write, which is logged.
std::optional<AuthAPIError> DeviceIdentity::saveTokens(const AuthAPIAuthorizeResponse& response) const
{
    if (!response.accessToken || !response.refreshToken)
        return std::nullopt;
    auto jwt = JWT::decode(*response.accessToken, std::nullopt, false);
    if (!jwt || !jwt->claims.sub)
        return std::nullopt;
    const std::string& subject = *jwt->claims.sub;
    // Another device's tokens under this one's name would be handed to whoever asks for it next.
    if (subject != sub) {
        // An identity without a sub ends here too, since a string never equals an empty optional.
        appLog().log(fmt::format("refused tokens issued for sub {} to sub {}", subject, sub.value_or("none")));
        return AuthAPIError(AuthAPIError::Case::invalidToken);
    }
    // The refresh token is written only once the access token is stored, so saved ends up holding
    // the first failure.
    auto saved = KeychainPersistence::saveToKeychain(*response.accessToken, subject, KeychainItem::accessTokenAPI);
    if (saved)
        saved = KeychainPersistence::saveToKeychain(*response.refreshToken, subject, KeychainItem::refreshTokenAPI);
    if (!saved)
        appLog().log(fmt::format("failed to set keychain items: {}", saved.error().localizedDescription()));
    if (subject.starts_with("qcsn_"))
        Preferences::quivenLoggedInDevice().setWrappedValue(subject);
    return std::nullopt;
}

}  // namespace quiven
