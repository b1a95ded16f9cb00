/*
 * Judges an account's access token against a given time and converts the account to and from its
 * stored JSON form. The nested user and token pair are handled by their own coders.
 */
#include "account/UserAccount.h"

#include "foundation/logger/Logger.h"
#include "security/JWT.h"

namespace quiven {

bool UserAccount::hasValidAccessToken(Date now) const
{
    // Decoding comes first because the claims can be checked only on a token that parses.
    auto token = JWT::decode(accessToken(), std::nullopt, false);
    if (!token) {
        Logger::shared().logError("access token is invalid. Creating", LogCategory::accountManager);
        return false;
    }
    if (auto valid = token->validateClaims(now); !valid) {
        // The error kind changes just the log text; the caller gets false either way.
        Logger::shared().logError(valid.error().kind() == JWTError::Case::claimsExpired
                                      ? "access token has expired. Creating"
                                      : "access token is invalid. Creating",
                                  LogCategory::accountManager);
        return false;
    }
    return true;
}

}  // namespace quiven

namespace quiven::json {

Result<UserAccount> Coder<UserAccount>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    // Both parts are required, so an account is never built from a user without tokens or the
    // reverse.
    QV_TRY(auto user, obj.required<UserDTO>("user"));
    QV_TRY(auto token, obj.required<OauthToken>("oauthToken"));
    return UserAccount(std::move(user), std::move(token));
}

Value Coder<UserAccount>::encode(const UserAccount& account)
{
    ObjectWriter w;
    w.set("user", account.user);
    w.set("oauthToken", account.oauthToken);
    return w.take();
}

}  // namespace quiven::json
