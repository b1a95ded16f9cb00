// The grant types of the sign-in service's token request, as their raw texts.
#pragma once

#include <optional>
#include <string_view>

#include "json/Json.h"

namespace quiven {

enum class AuthAPIGrantType { code, refresh };

// "authorization_code", "refresh_token".
std::string_view rawValue(AuthAPIGrantType type);
// The type of exactly that text; none for any other.
std::optional<AuthAPIGrantType> authAPIGrantTypeFromRawValue(std::string_view text);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::AuthAPIGrantType> {
    static Result<AuthAPIGrantType> decode(const Node& node);
    static Value encode(AuthAPIGrantType type);
};
