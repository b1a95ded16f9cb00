/*
 * Stores, reads, deletes and migrates text secrets by turning an item kind into a Keychain plus a
 * label and a synchronisation flag. Each call builds its Keychain from the kind's service name and
 * access group, so nothing is kept between calls. Errors are narrowed to one case per operation,
 * except that a read passes unhandledError through. The migration instead walks the items of a
 * whole service and reports through the log and a bool.
 */
#include "security/KeychainPersistence.h"

#include "security/Keychain.h"
#include "security/PackageResources.h"
#include "security/Utf8.h"

#include <fmt/format.h>

namespace quiven {

namespace sec = platform::security;

namespace {

Keychain keychainOf(const KeychainItemProtocol& item)
{
    return Keychain(item.serviceName(), item.accessGroup());
}

// Drops empty pieces: "ann:password" and "ann::password" both give "ann" and "password", while
// "a:b:password" gives three pieces.
std::vector<std::string> splitAccount(const std::string& account)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // The last round may start at the very end: for "ann:" start reaches 4, the size, adds no
    // piece, moves to 5 and the loop stops.
    while (start <= account.size()) {
        size_t end = account.find(':', start);
        if (end == std::string::npos)
            end = account.size();
        if (end > start)
            pieces.push_back(account.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

std::expected<void, KeychainError> KeychainPersistence::saveToKeychain(std::string_view value, std::string_view user,
                                                                       const KeychainItemProtocol& item)
{
    // With this class the value also stays readable while the device is locked again after its
    // first unlock.
    auto saved = keychainOf(item).setItem(value, user, item.rawLabel(), item.isSynced(),
                                          sec::kSecAttrAccessibleAfterFirstUnlock);
    if (!saved)
        return std::unexpected(KeychainError::itemNotSavedError());
    return {};
}

std::expected<void, KeychainError> KeychainPersistence::saveToKeychain(std::span<const uint8_t> blob,
                                                                       std::string_view user,
                                                                       const KeychainItemProtocol& item)
{
    // Checked before the keychain is opened, so bytes that are not text leave an existing value as
    // it was.
    if (!isValidUtf8(blob))
        return std::unexpected(KeychainError::dataConversionError());
    return saveToKeychain(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()), user, item);
}

std::expected<std::string, KeychainError> KeychainPersistence::getFromKeychain(std::string_view user,
                                                                               const KeychainItemProtocol& item)
{
    auto value = keychainOf(item).getItem(user, item.rawLabel(), item.isSynced());
    // A keychain that cannot be read (damaged, locked, its key file gone) says so: that is not
    // an item that is missing.
    if (!value && value.error().kind() == KeychainError::Case::unhandledError)
        return value;
    if (!value)
        return std::unexpected(KeychainError::itemNotFoundError());
    return value;
}

std::expected<void, KeychainError> KeychainPersistence::removeFromKeychain(std::string_view user,
                                                                           const KeychainItemProtocol& item)
{
    auto removed = keychainOf(item).removeItem(user, item.rawLabel(), item.isSynced());
    if (!removed)
        return std::unexpected(KeychainError::itemNotFoundError());
    return {};
}

bool KeychainPersistence::forceSyncMigration(const KeychainItemProtocol& item)
{
    Keychain keychain = keychainOf(item);
    // Lists the whole service, which several kinds share; the label test below picks out the
    // wanted ones.
    auto items = keychain.getAllItems();
    if (!items || items->empty())
        return true;
    const std::string label = item.rawLabel();
    // Once false it stays false, while the loop goes on to the remaining items.
    bool result = true;
    for (const sec::Dictionary& attributes : *items) {
        auto sync = attributes.find(sec::kSecAttrSynchronizable);
        if (sync != attributes.end() && sync->second.asBool() && *sync->second.asBool())
            continue;
        auto accountAttribute = attributes.find(sec::kSecAttrAccount);
        if (accountAttribute == attributes.end() || !accountAttribute->second.asString())
            continue;
        const std::string& account = *accountAttribute->second.asString();
        // A substring match: the "password" kind also takes its "expired_password" items along.
        if (account.find(label) == std::string::npos)
            continue;
        // The usual path: the item is switched in place. What follows runs only when that fails,
        // and deals with an account that already has a synchronised copy.
        if (keychain.update(account, {{sec::kSecAttrSynchronizable, true}}))
            continue;
        std::vector<std::string> pieces = splitAccount(account);
        // User and label must be recoverable from the account name. A user name that itself
        // contains a colon gives three pieces and is counted as a failure.
        if (pieces.size() != 2) {
            packageLog().log(fmt::format("forceSyncMigration {} failed: split count {}", account, pieces.size()));
            result = false;
            continue;
        }
        // The synchronised copy must be readable before anything is removed; otherwise the removal
        // could destroy the only copy of the secret.
        if (!keychain.getItem(pieces[0], pieces[1], true)) {
            packageLog().log(fmt::format("forceSyncMigration {}: did not find synced item", account));
            result = false;
            continue;
        }
        if (!keychain.removeItem(pieces[0], pieces[1], std::nullopt)) {
            packageLog().log(fmt::format("forceSyncMigration {} failed: could not remove unsynced item", account));
            result = false;
        }
    }
    return result;
}

}  // namespace quiven
