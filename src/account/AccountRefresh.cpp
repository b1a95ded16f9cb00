/*
 * Settles how a refresh proceeds from the lock attempt's outcome and the store's present content,
 * yielding either an account to adopt or a token to send.
 */
#include "account/AccountRefresh.h"

#include <utility>

namespace quiven {

std::optional<platform::security::KeychainLock> AccountRefresh::held(
    std::expected<platform::security::KeychainLock, std::string> lock, const std::function<void(const std::string&)>& log)
{
    if (lock)
        return std::move(*lock);
    log("Refreshing without the keychain's refresh lock: " + lock.error());
    return std::nullopt;
}

AccountRefresh::Reread AccountRefresh::reread(const KeychainAccountStorage& storage, std::string_view key,
                                              const UserAccount& expired,
                                              const std::function<bool(const UserAccount&)>& current)
{
    // Starting with the expired account's token leaves one to send when the read fails or finds no
    // account.
    Reread out{storage.storedAccount(key), std::nullopt, expired.refreshToken()};
    if (out.stored && *out.stored) {
        const UserAccount& theirs = **out.stored;
        // When refreshed is set, refreshToken still holds the expired account's token, so check
        // refreshed first.
        if (current(theirs))
            out.refreshed = theirs;
        else
            out.refreshToken = theirs.refreshToken();
    }
    return out;
}

}  // namespace quiven
