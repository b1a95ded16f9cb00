/*
 * Passes the whole JSON value straight to the map's coder, with no wrapping key.
 */
#include "cloud/models/UserContactMethodsDTO.h"

namespace quiven::json {

Result<UserContactMethodsDTO> Coder<UserContactMethodsDTO>::decode(const Node& n)
{
    UserContactMethodsDTO methods;
    // Parenthesised because the comma in the map type would otherwise split the macro's argument.
    QV_TRY(methods.properties, (decodeNode<std::map<std::string, std::string>>(n)));
    return methods;
}

Value Coder<UserContactMethodsDTO>::encode(const UserContactMethodsDTO& methods)
{
    return encodeValue(methods.properties);
}

}  // namespace quiven::json
