/*
 * Turns a JSON object into the token record, field by field; the first field that fails ends the
 * decoding with its error.
 */
#include "cloud/auth/AuthAPIAuthorizeResponse.h"

namespace quiven::json {

Result<AuthAPIAuthorizeResponse> Coder<AuthAPIAuthorizeResponse>::decode(const Node& node)
{
    QV_TRY(auto object, ObjectReader::from(node));
    AuthAPIAuthorizeResponse out;
    // Optional here although sign-in needs both tokens: AuthAPIClient::tokenCompletion reports a
    // missing one as invalidToken, which a required field would turn into decodeFailed.
    QV_TRY(out.accessToken, object.optional<std::string>("access_token"));
    QV_TRY(out.refreshToken, object.optional<std::string>("refresh_token"));
    QV_TRY(out.idToken, object.required<std::string>("id_token"));
    QV_TRY(out.state, object.optional<std::string>("state"));
    QV_TRY(out.redirectURI, object.optional<std::string>("redirect_uri"));
    QV_TRY(out.tokenType, object.required<std::string>("token_type"));
    return out;
}

}  // namespace quiven::json
