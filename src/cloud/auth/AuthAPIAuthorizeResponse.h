// The body of a successful token reply of the sign-in service. Decoded only; other keys are
// ignored.
#pragma once

#include <optional>
#include <string>

#include "json/Json.h"

namespace quiven {

struct AuthAPIAuthorizeResponse {
    std::optional<std::string> accessToken;   // "access_token"
    std::optional<std::string> refreshToken;  // "refresh_token"
    std::string idToken;                      // "id_token"
    std::optional<std::string> state;         // "state"
    std::optional<std::string> redirectURI;   // "redirect_uri"
    std::string tokenType;                    // "token_type"

    bool operator==(const AuthAPIAuthorizeResponse&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::AuthAPIAuthorizeResponse> {
    static Result<AuthAPIAuthorizeResponse> decode(const Node& node);
};
