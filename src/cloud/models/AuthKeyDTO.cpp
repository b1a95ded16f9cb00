/*
 * Maps the one-key record both ways; a missing "authkey" is an error, while an empty text is a
 * valid value.
 */
#include "cloud/models/AuthKeyDTO.h"

namespace quiven::json {

Result<AuthKeyDTO> Coder<AuthKeyDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    AuthKeyDTO key;
    QV_TRY(key.authkey, obj.required<std::string>("authkey"));
    return key;
}

Value Coder<AuthKeyDTO>::encode(const AuthKeyDTO& key)
{
    ObjectWriter w;
    w.set("authkey", key.authkey);
    return w.take();
}

}  // namespace quiven::json
