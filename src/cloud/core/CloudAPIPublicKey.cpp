/*
 * Decodes one public key from a JSON object. All six members are required, and the first that
 * fails ends the decode. The values are stored as received, without interpreting curve or
 * coordinates.
 */
#include "cloud/core/CloudAPIPublicKey.h"

namespace quiven::json {

Result<CloudAPIPublicKey> Coder<CloudAPIPublicKey>::decode(const Node& node)
{
    QV_TRY(auto object, ObjectReader::from(node));
    CloudAPIPublicKey out;
    QV_TRY(out.type, object.required<std::string>("kty"));
    QV_TRY(out.use, object.required<std::string>("use"));
    QV_TRY(out.curve, object.required<std::string>("crv"));
    QV_TRY(out.pointX, object.required<std::string>("x"));
    QV_TRY(out.pointY, object.required<std::string>("y"));
    QV_TRY(out.keyID, object.required<std::string>("kid"));
    return out;
}

}  // namespace quiven::json
