/*
 * Wraps the key list in an object with the single member "keys".
 */
#include "cloud/models/PublicKeys.h"

namespace quiven::json {

Result<PublicKeys> Coder<PublicKeys>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    PublicKeys keys;
    // Nothing here asks for at least one key, so code taking the first must check for an empty
    // list.
    QV_TRY(keys.keys, obj.required<std::vector<PublicKeyDTO>>("keys"));
    return keys;
}

Value Coder<PublicKeys>::encode(const PublicKeys& keys)
{
    ObjectWriter w;
    w.set("keys", keys.keys);
    return w.take();
}

}  // namespace quiven::json
