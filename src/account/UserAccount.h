// The signed-in cloud account: the user as the cloud returned it and its token pair. A value:
// changing a copy changes nothing stored until that copy is saved. Its key `sub` names its
// keychain item and is what the logged-in-user preference holds.
#pragma once

#include "account/OauthToken.h"
#include "cloud/models/UserDTO.h"
#include "security/Rfc3339.h"

#include <string>

namespace quiven {

struct UserAccount {
    UserDTO user;            // "user"
    OauthToken oauthToken;   // "oauthToken"

    UserAccount() = default;
    UserAccount(UserDTO user, OauthToken oauthToken) : user(std::move(user)), oauthToken(std::move(oauthToken)) {}

    const std::string& email() const { return user.email; }
    const std::string& orgId() const { return user.orgId; }
    const std::string& userId() const { return user.userId; }
    bool isAdmin() const { return user.isAdmin; }
    const std::string& accessToken() const { return oauthToken.accessToken; }
    const std::string& refreshToken() const { return oauthToken.refreshToken; }
    // "qca_" + orgId + "_" + userId, as they stand: no escaping, empty parts allowed.
    std::string sub() const { return "qca_" + orgId() + "_" + userId(); }

    // Replaces the whole pair; the user stays as it is.
    void updateOauthToken(OauthToken token) { oauthToken = std::move(token); }

    // True when the access token reads as a token of two or three segments whose claims have not
    // run out at `now` (no margin; a token without "exp" passes). The signature is not checked:
    // the cloud does that. When false, one error line says why ("... has expired. Creating" or
    // "... is invalid. Creating"); the token itself is never logged.
    bool hasValidAccessToken(Date now = DateClock::now()) const;

    bool operator==(const UserAccount&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::UserAccount> {
    static Result<quiven::UserAccount> decode(const Node& n);
    static Value encode(const quiven::UserAccount& account);
};
