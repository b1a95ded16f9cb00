// Typed save, load and delete of secrets: the item kind decides service, access group, label and
// synchronisation. Values are readable after the first unlock.
#pragma once

#include "security/KeychainError.h"
#include "security/KeychainItemProtocol.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quiven {

struct KeychainPersistence {
    // Adds or replaces the value of user under item; any failure is itemNotSavedError.
    static std::expected<void, KeychainError> saveToKeychain(std::string_view value, std::string_view user,
                                                             const KeychainItemProtocol& item);
    // The same for bytes that must be UTF-8 text: dataConversionError (nothing touched) when not.
    static std::expected<void, KeychainError> saveToKeychain(std::span<const uint8_t> blob, std::string_view user,
                                                             const KeychainItemProtocol& item);
    // The stored value; unhandledError with the platform's text when the keychain itself cannot
    // be read (damaged, locked), any other failure is itemNotFoundError.
    static std::expected<std::string, KeychainError> getFromKeychain(std::string_view user,
                                                                     const KeychainItemProtocol& item);
    // Deletes the item; any failure is itemNotFoundError.
    static std::expected<void, KeychainError> removeFromKeychain(std::string_view user,
                                                                 const KeychainItemProtocol& item);
    // Makes every non-synchronised copy of the item kind synchronised; true when nothing failed.
    // Each failing item is logged and the others still migrate.
    static bool forceSyncMigration(const KeychainItemProtocol& item);
};

}  // namespace quiven
