// The system's own kinds of secret: container passwords and keys, and the cloud tokens.
#pragma once

#include "security/KeychainItemProtocol.h"

#include <array>
#include <cstddef>
#include <functional>

namespace quiven {

// A small value around a Case that can be compared, hashed and passed wherever a
// KeychainItemProtocol is expected.
class KeychainItem final : public KeychainItemProtocol {
public:
    enum class Case { password, expiredPassword, containerKey, accessTokenAPI, refreshTokenAPI };

    // Objects of the class's own type can only be declared here, while the class is still
    // incomplete; the definitions are in the source file.
    static const KeychainItem password;
    static const KeychainItem expiredPassword;
    static const KeychainItem containerKey;
    static const KeychainItem accessTokenAPI;
    static const KeychainItem refreshTokenAPI;
    // In declaration order.
    static const std::array<KeychainItem, 5>& allCases();

    constexpr explicit KeychainItem(Case c) : case_(c) {}
    Case kind() const { return case_; }

    std::string serviceName() const override;
    std::optional<std::string> accessGroup() const override;
    std::string rawLabel() const override;
    std::optional<bool> isSynced() const override;

    // The case is the whole identity, since every other answer is computed from it.
    bool operator==(const KeychainItem& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace quiven

template <>
struct std::hash<quiven::KeychainItem> {
    // Agrees with operator==, as unordered containers require: equal items have the same case and
    // so the same hash, from 0 for password to 4 for refreshTokenAPI.
    size_t operator()(const quiven::KeychainItem& item) const noexcept { return size_t(item.kind()); }
};
