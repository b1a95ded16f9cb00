// The token pair the cloud's sign-in service issues for a signed-in user. Part of the stored
// account text that the three programs share, so both keys are always written and required
// when read.
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven {

struct OauthToken {
    std::string refreshToken;  // "refreshToken"
    std::string accessToken;   // "accessToken", a JSON Web Token

    bool operator==(const OauthToken&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::OauthToken> {
    static Result<quiven::OauthToken> decode(const Node& n);
    static Value encode(const quiven::OauthToken& token);
};
