// An organisation's signing keys, in the service's order (provisioning uses the first).
#pragma once

#include "cloud/models/PublicKeyDTO.h"

#include <vector>

namespace quiven {

struct PublicKeys {
    std::vector<PublicKeyDTO> keys;

    bool operator==(const PublicKeys&) const = default;
};

}  // namespace quiven

// One key that fails to decode fails the whole list.
template <>
struct quiven::json::Coder<quiven::PublicKeys> {
    static Result<quiven::PublicKeys> decode(const Node& n);
    static Value encode(const quiven::PublicKeys& keys);
};
