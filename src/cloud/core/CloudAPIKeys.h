// The key set the sign-in service publishes for verifying its tokens (a JSON Web Key set).
// Decoded only.
#pragma once

#include <vector>

#include "cloud/core/CloudAPIPublicKey.h"
#include "json/Json.h"

namespace quiven {

struct CloudAPIKeys {
    std::vector<CloudAPIPublicKey> keys;  // "keys", in the order of the reply

    bool operator==(const CloudAPIKeys&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::CloudAPIKeys> {
    static Result<CloudAPIKeys> decode(const Node& node);
};
