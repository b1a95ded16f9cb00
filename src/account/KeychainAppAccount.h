// The keychain item of the signed-in account of one cloud environment, as the keychain layer
// sees it: service "group.com.quiven.auth" (official) or "group.com.quiven.auth.<environment>",
// no access group (so it lands in the process's first group, the shared cloud group), label
// "account", and either the synchronised or the local copy. The three programs all use exactly
// these attributes, so they keep finding one item.
#pragma once

#include "foundation/NetworkEnvironment.h"
#include "security/KeychainItemProtocol.h"

namespace quiven {

class KeychainAppAccount final : public KeychainItemProtocol {
public:
    static KeychainAppAccount account(NetworkEnvironment env) { return KeychainAppAccount(env); }

    NetworkEnvironment environment() const { return env_; }

    std::string serviceName() const override;
    std::optional<std::string> accessGroup() const override { return std::nullopt; }
    std::string rawLabel() const override { return "account"; }
    // False, not absent: a lookup matches the synchronised and the local copy alike.
    std::optional<bool> isSynced() const override { return false; }

private:
    explicit KeychainAppAccount(NetworkEnvironment env) : env_(env) {}
    NetworkEnvironment env_;
};

}  // namespace quiven
