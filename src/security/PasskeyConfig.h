// Describes one passkey pair: its label (from which both application tags are formed), curve,
// hash, and whether the platform synchronises it (which needs an access group).
#pragma once

#include "security/Crypto.h"

#include <optional>
#include <string>

namespace quiven {

struct PasskeyConfig {
    std::string label;
    Crypto::Curve curve = Crypto::Curve::p256;
    Crypto::Hash hash = Crypto::Hash::sha256;
    bool synchronizable = false;
    std::optional<std::string> accessGroup;  // used only when synchronizable

    PasskeyConfig(std::string label, bool synchronizable, std::optional<std::string> accessGroup)
        : label(std::move(label)), synchronizable(synchronizable), accessGroup(std::move(accessGroup))
    {
    }

    bool operator==(const PasskeyConfig&) const = default;
};

}  // namespace quiven
