// The keychain store of signed-in accounts of one cloud environment: one generic-password item
// per account, under the account's key, holding the account as JSON text. The desktop
// application, the status application and the telemetry agent all read and write these items.
// No lock, no cache: each call blocks until the keychain answers, and the last save stands.
// Only the key is ever logged.
#pragma once

#include "account/AccountStorageError.h"
#include "account/UserAccount.h"
#include "foundation/NetworkEnvironment.h"

#include <expected>
#include <optional>
#include <string_view>

namespace quiven {

class KeychainAccountStorage {
public:
    explicit KeychainAccountStorage(NetworkEnvironment env) : env_(env) {}

    NetworkEnvironment env() const { return env_; }

    // The account stored under the key; none for an empty key, without asking the keychain. A
    // key without an item fails with keychainFailure, a text that is no account with
    // decodingFailed.
    std::expected<std::optional<UserAccount>, AccountStorageError> storedAccount(std::string_view key) const;
    // Whether the keychain itself can be read, asked without a key: a keychain that cannot be
    // opened (damaged, or a key file of another keychain) fails with its keychainFailure.
    std::expected<void, AccountStorageError> checkReadable() const;
    // Stores the account under its own key, adding the item or replacing its text.
    std::expected<void, AccountStorageError> save(const UserAccount& account) const;
    // Removes the key's item; an empty key does nothing at all, a missing item is a
    // keychainFailure.
    std::expected<void, AccountStorageError> deleteAccount(std::string_view key) const;

private:
    NetworkEnvironment env_;
};

}  // namespace quiven
