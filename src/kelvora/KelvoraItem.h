// The keychain item kind of a project's Kelvora record: service "com.quiven.kelvora", label
// "kelvora", group and synchronisation by the keychain mode.
#pragma once

#include "security/KeychainItemProtocol.h"
#include "kelvora/KeychainMode.h"

namespace quiven {

class KelvoraItem final : public KeychainItemProtocol {
public:
    // The service of every Kelvora record and cached organisation key set.
    static constexpr const char* kService = "com.quiven.kelvora";

    static KelvoraItem kelvora(KeychainMode mode) { return KelvoraItem(mode); }

    KeychainMode mode() const { return mode_; }

    std::string serviceName() const override;
    std::optional<std::string> accessGroup() const override;
    std::string rawLabel() const override;
    std::optional<bool> isSynced() const override;

private:
    explicit KelvoraItem(KeychainMode mode) : mode_(mode) {}
    KeychainMode mode_;
};

}  // namespace quiven
