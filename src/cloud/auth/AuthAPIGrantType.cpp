/*
 * Converts the two grant types to and from their wire texts; the reverse lookup and the JSON coder
 * both go through rawValue, so each spelling stands in one place.
 */
#include "cloud/auth/AuthAPIGrantType.h"

#include <string>

namespace quiven {

std::string_view rawValue(AuthAPIGrantType type)
{
    // Whatever is not code yields "refresh_token", so a new enumerator needs its own branch here
    // and a place in the loop below.
    return type == AuthAPIGrantType::code ? "authorization_code" : "refresh_token";
}

std::optional<AuthAPIGrantType> authAPIGrantTypeFromRawValue(std::string_view text)
{
    for (const auto type : {AuthAPIGrantType::code, AuthAPIGrantType::refresh})
        if (rawValue(type) == text)
            return type;
    return std::nullopt;
}

}  // namespace quiven

namespace quiven::json {

Result<AuthAPIGrantType> Coder<AuthAPIGrantType>::decode(const Node& node)
{
    QV_TRY(auto text, Coder<std::string>::decode(node));
    if (auto type = authAPIGrantTypeFromRawValue(text))
        return *type;
    return std::unexpected(node.error("unknown grant type \"" + text + "\""));
}

Value Coder<AuthAPIGrantType>::encode(AuthAPIGrantType type) { return std::string(rawValue(type)); }

}  // namespace quiven::json
