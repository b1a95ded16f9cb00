// The signed-in cloud account of one cloud environment. Created, it restores the account signed
// in last (its key from the logged-in-user preference, the account from the keychain store) and
// refreshes its tokens when the access token has run out; afterwards it hands out the account
// with a valid access token, signs users in and out and sends the enrolment of new
// organisations. It keeps the access token of its API client equal to the current account's, so
// every cloud call made through `api()` is the signed-in user's.
//
// Threads: the awaitable operations are coroutines of the main thread; the synchronous members
// may be called from any thread. One lock guards the current account, the API client's token,
// the restore and the refresh in flight.
//
// Where this differs from a plain reading of the account rules:
// - A restore or a refresh still running when a sign-in, sign-out or account deletion acts
//   drops its outcome (a generation count), so it neither clears nor replaces the newer state.
// - Concurrent refreshes of one expired access token share one request and its outcome: the
//   service rotates refresh tokens, so a second request would be refused and sign the user out.
//   For the same reason the programs that share the keychain refresh one at a time: a refresh
//   and the store of its tokens hold the keychain's "account-refresh" lock, and under it the
//   account is read again first; a valid access token that another program stored is taken as
//   it is, without a request, and a refresh token it stored is the one sent.
// - A sign-in whose account cannot be stored fails with storageFailure, and every failed sign-in
//   puts the API client's token back to the current account's ("" without one).
// - No log line holds a password or a token; the account key is the only identifier logged.
#pragma once

#include "account/KeychainAccountStorage.h"
#include "account/OauthToken.h"
#include "account/UserAccount.h"
#include "account/UserAccountManagerError.h"
#include "cloud/api/CloudFailure.h"
#include "cloud/api/QuivenAPI.h"
#include "cloud/auth/AuthAPIClient.h"
#include "cloud/core/AccountAPIError.h"
#include "cloud/models/ConsentsDTO.h"
#include "cloud/models/ContactNameDTO.h"
#include "cloud/models/PhysicalAddressDTO.h"
#include "foundation/NetworkEnvironment.h"
#include "platform/security/KeychainLock.h"

#include <QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quiven {

template <class T>
class SharedOutcome;

class UserAccountManager : public std::enable_shared_from_this<UserAccountManager> {
public:
    // What a caller may choose instead of the defaults (tests, short-lived managers).
    struct Options {
        // Default: the environment of NetworkEnvManager::shared(), read once, now.
        std::optional<NetworkEnvironment> env;
        // Default: AuthAPIClient(env).
        std::shared_ptr<AuthAPIClient> authClient;
        // The time against which access tokens are judged. Default: the system clock.
        std::function<Date()> clock;
    };

    using AccountResult = std::expected<UserAccount, UserAccountManagerError>;
    using TokenResult = std::expected<OauthToken, AuthAPIFailure>;
    // A sign-in fails with the sign-in client's error, the user retrieval's, or storageFailure.
    using SignInFailure = std::variant<AuthAPIFailure, CloudFailure<AccountAPIError>, UserAccountManagerError>;
    using SignInResult = std::expected<UserAccount, SignInFailure>;
    using EnrollResult = std::expected<void, CloudFailure<AccountAPIError>>;

    // Builds the fields and starts the restore at once. The restore holds the manager only while
    // it runs, and ends with false when the manager is gone before it starts.
    static std::shared_ptr<UserAccountManager> create(Options options = {});
    virtual ~UserAccountManager();
    UserAccountManager(const UserAccountManager&) = delete;
    UserAccountManager& operator=(const UserAccountManager&) = delete;

    NetworkEnvironment env() const { return env_; }
    const KeychainAccountStorage& storage() const { return storage_; }
    std::shared_ptr<AuthAPIClient> authClient() const;
    void setAuthClient(std::shared_ptr<AuthAPIClient> client);
    QuivenAPI& api() { return api_; }
    // A copy of the signed-in account, without waiting for the restore or refreshing.
    std::optional<UserAccount> currentAccount() const;

    // True when an account is current and its access token valid; does not wait for the restore.
    virtual bool isLoggedIn() const;
    // The same after the restore has ended.
    virtual QCoro::Task<bool> isLoggedInAfterRestore();
    // A copy of the current account after the restore has ended.
    virtual QCoro::Task<std::optional<UserAccount>> getCurrentAccount();
    // Exactly refreshAccountIfNeeded().
    virtual QCoro::Task<AccountResult> authorizedAccount();
    // The current account with a valid access token, refreshed when it has run out:
    // noCurrentAccount when nobody is signed in, tokenRefreshFailed (then signed out) when the
    // refresh or its save fails.
    virtual QCoro::Task<AccountResult> refreshAccountIfNeeded();
    // The start-up restore, run once by the manager itself; true when an account was restored.
    virtual QCoro::Task<bool> restore();
    virtual QCoro::Task<void> waitForRestore();

    // Signs the user in: authorisation, user record, stored account. The password goes to the
    // sign-in client only.
    QCoro::Task<SignInResult> signIn(std::string email, std::string password);
    QCoro::Task<TokenResult> performAuthorization(std::string email, std::string password);
    QCoro::Task<TokenResult> refreshAccessToken(std::string refreshToken);
    // Sends the enrolment of a new organisation; the manager's state stays as it is.
    QCoro::Task<EnrollResult> enrollOrganization(std::string email, std::string password, ConsentsDTO consents,
                                                 std::string orgName, ContactNameDTO fullName,
                                                 std::optional<std::string> deviceAuth,
                                                 std::optional<std::string> preferredLang,
                                                 std::optional<ContactNameDTO> contactName,
                                                 std::optional<PhysicalAddressDTO> address,
                                                 std::optional<std::string> phone);

    // Saves the account and makes it current with its key as the preference; on a failed save
    // logs it, changes nothing and says why.
    virtual std::expected<void, UserAccountManagerError> persist(const UserAccount& account);
    // storage().save, its failure as storageFailure.
    virtual std::expected<void, UserAccountManagerError> save(const UserAccount& account);
    // Makes the account current and installs its access token, valid or not.
    virtual void setCurrentAccount(const UserAccount& account);
    // Replaces the current account's access token in memory (not in the keychain) and in the
    // API client; nothing without a current account.
    virtual void updateAccessToken(const std::string& accessToken);
    // No current account, "" as the API token, the environment's preference cleared; the
    // keychain item stays.
    virtual void clearCurrentAccount();
    // Deletes the current account's item (a failure is only logged) and clears the current
    // account; without a current account nothing changes.
    virtual void deleteAccount();
    virtual void signOut();

protected:
    explicit UserAccountManager(Options options);

private:
    using RefreshOutcome = SharedOutcome<AccountResult>;

    // A new token pair for the account, taken under the keychain's refresh lock, which `lock`
    // holds until the caller has stored the pair (none when the lock could not be had; the
    // refresh goes on without it). `stored`: the pair is the one another program stored.
    struct Renewal {
        std::optional<platform::security::KeychainLock> lock;
        TokenResult pair;
        bool stored = false;
    };
    QCoro::Task<Renewal> renew(UserAccount account);

    // The restore's steps for a generation; false when it failed or was superseded.
    QCoro::Task<bool> restoreFrom(uint64_t generation);
    QCoro::Task<AccountResult> runRefresh(UserAccount account, uint64_t generation,
                                          std::shared_ptr<RefreshOutcome> outcome);
    bool validNow(const UserAccount& account) const;
    // With the lock held.
    void setCurrentLocked(const UserAccount& account);
    void clearCurrentLocked();
    void restoreApiTokenLocked();
    // Ends a restore that failed with the error, unless it was superseded.
    void failRestore(uint64_t generation, const UserAccountManagerError& error);

    NetworkEnvironment env_;
    KeychainAccountStorage storage_;
    std::function<Date()> clock_;
    QuivenAPI api_;

    // Recursive: the preference writes made under it may call observers that read the manager.
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<AuthAPIClient> authClient_;
    std::optional<UserAccount> currentAccount_;
    // Moved on by every sign-in, sign-out and deletion; a restore or refresh that began under an
    // older count drops its outcome.
    uint64_t generation_ = 0;
    std::shared_ptr<SharedOutcome<bool>> restoreOutcome_;
    std::shared_ptr<RefreshOutcome> refreshInFlight_;
};

}  // namespace quiven
