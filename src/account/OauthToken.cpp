/*
 * Converts the token pair to and from a JSON object, using the same two keys in both directions.
 */
#include "account/OauthToken.h"

namespace quiven::json {

Result<OauthToken> Coder<OauthToken>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    OauthToken token;
    QV_TRY(token.refreshToken, obj.required<std::string>("refreshToken"));
    QV_TRY(token.accessToken, obj.required<std::string>("accessToken"));
    return token;
}

Value Coder<OauthToken>::encode(const OauthToken& token)
{
    // The tokens go in as readable text, so the result must not be logged.
    ObjectWriter w;
    w.set("refreshToken", token.refreshToken);
    w.set("accessToken", token.accessToken);
    return w.take();
}

}  // namespace quiven::json
