// One key of the sign-in service's key set: a JSON Web Key of an elliptic-curve public key.
// Decoded only.
#pragma once

#include <string>

#include "json/Json.h"

namespace quiven {

struct CloudAPIPublicKey {
    std::string type;    // "kty"
    std::string use;     // "use"
    std::string curve;   // "crv"
    std::string pointX;  // "x": base64url of the X coordinate
    std::string pointY;  // "y": base64url of the Y coordinate
    std::string keyID;   // "kid"

    bool operator==(const CloudAPIPublicKey&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::CloudAPIPublicKey> {
    static Result<CloudAPIPublicKey> decode(const Node& node);
};
