// The keychain item kind of an organisation's cached signing keys: the Kelvora records' service
// and group, label "org-public-keys".
#pragma once

#include "security/KeychainItemProtocol.h"
#include "kelvora/KeychainMode.h"

namespace quiven {

class OrgPublicKeysItem final : public KeychainItemProtocol {
public:
    static OrgPublicKeysItem orgPublicKeys(KeychainMode mode) { return OrgPublicKeysItem(mode); }

    KeychainMode mode() const { return mode_; }

    std::string serviceName() const override;
    std::optional<std::string> accessGroup() const override;
    std::string rawLabel() const override;
    std::optional<bool> isSynced() const override;

private:
    explicit OrgPublicKeysItem(KeychainMode mode) : mode_(mode) {}
    KeychainMode mode_;
};

}  // namespace quiven
