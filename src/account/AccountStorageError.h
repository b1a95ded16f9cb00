// What the keychain store of the signed-in account fails with. Each case that wraps another
// error carries that error's text (and a keychain failure its keychain error) and describes
// itself by a fixed English prefix followed by it.
#pragma once

#include "security/KeychainError.h"

#include <optional>
#include <string>
#include <string_view>

namespace quiven {

class AccountStorageError {
public:
    enum class Case { encodingFailed, decodingFailed, keychainFailure, emptyKey, corruptedData };

    static AccountStorageError encodingFailed(std::string underlying) { return {Case::encodingFailed, std::move(underlying)}; }
    static AccountStorageError decodingFailed(std::string underlying) { return {Case::decodingFailed, std::move(underlying)}; }
    static AccountStorageError keychainFailure(KeychainError error);
    static AccountStorageError emptyKey() { return {Case::emptyKey, {}}; }
    static AccountStorageError corruptedData() { return {Case::corruptedData, {}}; }

    Case kind() const { return kind_; }
    // The wrapped error's description; empty for the cases without one.
    const std::string& underlying() const { return underlying_; }
    // The keychain's own error of a keychainFailure.
    const std::optional<KeychainError>& keychainError() const { return keychainError_; }

    // The case's name: "encodingFailed", "decodingFailed", ...
    std::string_view code() const;
    // "Encoding the account failed: ...", "Decoding the stored account failed: ...", "Keychain
    // operation failed: ...", "The provided key was empty.", "Unable to decode persisted account
    // data."
    std::string localizedDescription() const;

    bool operator==(const AccountStorageError&) const = default;

private:
    AccountStorageError(Case kind, std::string underlying) : kind_(kind), underlying_(std::move(underlying)) {}

    Case kind_;
    std::string underlying_;
    std::optional<KeychainError> keychainError_;
};

}  // namespace quiven
