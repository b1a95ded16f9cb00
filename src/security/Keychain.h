// The lowest layer of the keychain code: generic-password items of one service (and optionally
// one access group), addressed by an account name "user:label". Every operation runs
// synchronously on the caller's thread.
#pragma once

#include "platform/security/SecItem.h"
#include "security/KeychainError.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

struct Keychain {
    std::string service;
    std::optional<std::string> access;

    Keychain(std::string service, std::optional<std::string> access = std::nullopt)
        : service(std::move(service)), access(std::move(access))
    {
    }

    // Stores the text under "user:label", adding the item or replacing its value. synced: absent
    // leaves synchronisation out of the query, true asks for the synchronised copy, false for
    // either. Fails with stringConversionError for text that is not UTF-8, unhandledError with
    // the platform's text otherwise.
    std::expected<void, KeychainError> setItem(std::string_view valueData, std::string_view user,
                                               std::string_view label, std::optional<bool> synced,
                                               std::optional<std::string> accessibility) const;
    // The value of "secretID:label"; itemNotFoundError, unhandledError or dataConversionError.
    std::expected<std::string, KeychainError> getItem(std::string_view secretID, std::string_view label,
                                                      std::optional<bool> synced) const;
    // Deletes "secretID:label"; itemNotFoundError or unhandledError.
    std::expected<void, KeychainError> removeItem(std::string_view secretID, std::string_view label,
                                                  std::optional<bool> synced) const;
    // Every item of the service (either copy, any group), with attributes and value. A service
    // without items fails with unhandledError carrying the platform's not-found text.
    std::expected<std::vector<platform::security::Dictionary>, KeychainError> getAllItems() const;
    // Deletes every item of the service (within the access group when set); itemNotFoundError
    // when there is none, unhandledError otherwise.
    std::expected<void, KeychainError> removeAll() const;
    // Applies attributes to the item whose account is exactly account; updateError on failure.
    std::expected<void, KeychainError> update(std::string_view account,
                                              const platform::security::Dictionary& attributes) const;

    // The text for a failing platform status: the platform's own, else "unknown keychain error".
    static std::string statusMessage(platform::security::OSStatus status);

private:
    platform::security::Dictionary itemQuery(std::string_view user, std::string_view label,
                                             std::optional<bool> synced,
                                             const std::optional<std::string>& accessibility) const;
};

}  // namespace quiven
