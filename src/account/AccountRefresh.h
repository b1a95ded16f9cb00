// How the programs that share the keychain refresh an account whose access token ran out, one
// at a time. The service rotates refresh tokens and refuses one it has seen, so two programs
// sending the same one would sign the user out: a refresh holds the keychain's "account-refresh"
// lock until its new tokens are stored, and under it reads the account from the store again. An
// access token that another program stored meanwhile and that is still valid is taken as it is,
// without a request; otherwise the refresh token stored last is the one sent. Without the lock
// (its folder cannot be had) the refresh goes on, and says so.
//
// The callers take the lock and send the request each on its own thread: the account manager's
// coroutine off the main thread (KeychainLockAwaiter), the telemetry agent blocking on its worker.
#pragma once

#include "account/AccountStorageError.h"
#include "account/KeychainAccountStorage.h"
#include "account/UserAccount.h"
#include "platform/security/KeychainLock.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quiven {

struct AccountRefresh {
    static constexpr std::string_view lockName = "account-refresh";

    // The lock when it was had; otherwise the line that says why is logged, and the refresh goes
    // on without it.
    static std::optional<platform::security::KeychainLock> held(
        std::expected<platform::security::KeychainLock, std::string> lock,
        const std::function<void(const std::string&)>& log);

    // The store's account read again under the lock, for a refresh of `expired` kept under `key`.
    struct Reread {
        std::expected<std::optional<UserAccount>, AccountStorageError> stored;
        // The stored account when `current` finds it refreshed by another program: taken as it is.
        std::optional<UserAccount> refreshed;
        // Otherwise the refresh token to send: the stored account's, else the expired one's.
        std::string refreshToken;
    };
    static Reread reread(const KeychainAccountStorage& storage, std::string_view key, const UserAccount& expired,
                         const std::function<bool(const UserAccount&)>& current);
};

}  // namespace quiven
