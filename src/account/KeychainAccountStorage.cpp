/*
 * Reads, writes and deletes accounts as JSON text in the keychain, with the item's attributes
 * taken from the environment on each call. Lower-level failures are turned into
 * AccountStorageError at the point where they occur, so callers handle one error type. Nothing is
 * kept between calls.
 */
#include "account/KeychainAccountStorage.h"

#include "account/KeychainAppAccount.h"
#include "foundation/logger/Logger.h"
#include "security/KeychainPersistence.h"

#include <cstdint>
#include <span>
#include <string>

namespace quiven {

std::expected<std::optional<UserAccount>, AccountStorageError> KeychainAccountStorage::storedAccount(
    std::string_view key) const
{
    // An empty key is answered as "no account" rather than as an error, so callers must tell an
    // empty optional from a failure.
    if (key.empty())
        return std::nullopt;
    auto text = KeychainPersistence::getFromKeychain(key, KeychainAppAccount::account(env_));
    if (!text)
        return std::unexpected(AccountStorageError::keychainFailure(text.error()));
    // Text that is not JSON and JSON that lacks a required field both end here as decodingFailed.
    auto account = json::decode<UserAccount>(*text);
    if (!account)
        return std::unexpected(AccountStorageError::decodingFailed(account.error().describe()));
    return std::move(*account);
}

std::expected<void, AccountStorageError> KeychainAccountStorage::checkReadable() const
{
    // No account has an empty key, so a readable keychain answers "not found"; one that cannot be
    // opened fails every lookup alike, with the platform's text of why.
    auto probe = KeychainPersistence::getFromKeychain("", KeychainAppAccount::account(env_));
    // Just unhandledError counts as unreadable. Any other failure, such as the expected "not
    // found", shows that the keychain did answer.
    if (!probe && probe.error().kind() == KeychainError::Case::unhandledError)
        return std::unexpected(AccountStorageError::keychainFailure(probe.error()));
    return {};
}

std::expected<void, AccountStorageError> KeychainAccountStorage::save(const UserAccount& account) const
{
    std::string text;
    try {
        text = json::encode(account);
    } catch (const nlohmann::json::exception& e) {
        // Text fields that are not UTF-8 cannot be written as JSON.
        return std::unexpected(AccountStorageError::encodingFailed(e.what()));
    }
    // The key comes from the account itself: orgId "o1" and userId "u7" give "qca_o1_u7".
    const std::string sub = account.sub();
    // A view into text, not a copy, so text must stay unchanged until the save returns.
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (auto saved = KeychainPersistence::saveToKeychain(bytes, sub, KeychainAppAccount::account(env_)); !saved)
        return std::unexpected(AccountStorageError::keychainFailure(saved.error()));
    Logger::shared().logInfo("Saved account " + sub + " to keychain", LogCategory::accountManager);
    return {};
}

std::expected<void, AccountStorageError> KeychainAccountStorage::deleteAccount(std::string_view key) const
{
    // Success without a log line, since there is no item to name.
    if (key.empty())
        return {};
    if (auto removed = KeychainPersistence::removeFromKeychain(key, KeychainAppAccount::account(env_)); !removed)
        return std::unexpected(AccountStorageError::keychainFailure(removed.error()));
    Logger::shared().logInfo("Deleted account " + std::string(key) + " from keychain", LogCategory::accountManager);
    return {};
}

}  // namespace quiven
