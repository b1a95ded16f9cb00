/*
 * Converts one organisation key to and from a JSON object, checking that members are present but
 * not what they say. Cached keys go through the same pair, so renaming a required key would make
 * stored copies fail to decode.
 */
#include "cloud/models/PublicKeyDTO.h"

namespace quiven::json {

Result<PublicKeyDTO> Coder<PublicKeyDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    PublicKeyDTO key;
    QV_TRY(key.kty, obj.required<std::string>("kty"));
    QV_TRY(key.use, obj.required<std::string>("use"));
    QV_TRY(key.crv, obj.required<std::string>("crv"));
    QV_TRY(key.x, obj.required<std::string>("x"));
    QV_TRY(key.y, obj.required<std::string>("y"));
    QV_TRY(key.iss, obj.optional<std::string>("iss"));
    // Kept as text and not compared with the clock, so an expired key decodes like a current one.
    QV_TRY(key.exp, obj.optional<std::string>("exp"));
    QV_TRY(key.kguid, obj.optional<std::string>("kguid"));
    // Mandatory here, although the JSON Web Key format itself lets a key omit it.
    QV_TRY(key.kid, obj.required<std::string>("kid"));
    return key;
}

Value Coder<PublicKeyDTO>::encode(const PublicKeyDTO& key)
{
    ObjectWriter w;
    w.set("kty", key.kty);
    w.set("use", key.use);
    w.set("crv", key.crv);
    w.set("x", key.x);
    w.set("y", key.y);
    w.setOptional("iss", key.iss);
    w.setOptional("exp", key.exp);
    w.setOptional("kguid", key.kguid);
    w.set("kid", key.kid);
    return w.take();
}

}  // namespace quiven::json
