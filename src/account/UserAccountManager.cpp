/*
 * Keeps the signed-in account in step across memory, the API client's token, the keychain and the
 * logged-in-user preference. Creation starts a restore, and account requests wait for its outcome
 * before they look at the state. An expired token is renewed under a keychain lock shared with
 * other programs, and concurrent callers join one refresh. mutex_ guards the state but is not held
 * across a suspension. Instead, slow work notes generation_ first and compares it afterwards, so
 * that a sign-in or sign-out made meanwhile wins.
 */
#include "account/UserAccountManager.h"

#include "account/AccountRefresh.h"
#include "account/KeychainLockAwaiter.h"
#include "account/SharedOutcome.h"
#include "account/TokenAnswerAwaiter.h"
#include "cloud/api/CloudFailureText.h"
#include "cloud/models/OrgEnrollRequestDTO.h"
#include "foundation/NetworkEnvManager.h"
#include "foundation/logger/Logger.h"
#include "foundation/preferences/Preferences.h"

#include <utility>

namespace quiven {

namespace {

void logInfo(const std::string& message)
{
    Logger::shared().logInfo(message, LogCategory::accountManager);
}

void logError(const std::string& message)
{
    Logger::shared().logError(message, LogCategory::accountManager);
}

UserAccountManagerError::Underlying underlyingOf(const AuthAPIFailure& failure)
{
    // Works for each alternative of the failure variant, so a new one must also have code().
    return {std::visit([](const auto& e) { return std::string(e.code()); }, failure), localizedDescription(failure)};
}

// The pair of a reply that carries both tokens.
std::optional<OauthToken> pairOf(const std::optional<AuthAPIAuthorizeResponse>& reply)
{
    // A reply with one token is treated like no reply, since a later refresh needs both.
    if (!reply || !reply->accessToken || !reply->refreshToken)
        return std::nullopt;
    // The order follows OauthToken's fields, refresh token first. Both are strings, so a swap
    // would compile unnoticed.
    return OauthToken{*reply->refreshToken, *reply->accessToken};
}

// Holds the manager only while the restore runs.
QCoro::Task<> startRestore(std::weak_ptr<UserAccountManager> weak)
{
    // If the manager is already gone, there is nothing to restore and the coroutine just ends.
    if (auto manager = weak.lock())
        co_await manager->restore();
}

}  // namespace

UserAccountManager::UserAccountManager(Options options)
    : env_(options.env.value_or(NetworkEnvManager::shared().env)),
      storage_(env_),
      clock_(options.clock ? std::move(options.clock) : std::function<Date()>([] { return DateClock::now(); })),
      api_(false, env_),
      authClient_(options.authClient ? std::move(options.authClient) : std::make_shared<AuthAPIClient>(env_)),
      restoreOutcome_(std::make_shared<SharedOutcome<bool>>())
{
}

UserAccountManager::~UserAccountManager() = default;

std::shared_ptr<UserAccountManager> UserAccountManager::create(Options options)
{
    // The restore calls shared_from_this, which works only once a shared_ptr owns the manager.
    // That is why it starts here and not in the constructor.
    std::shared_ptr<UserAccountManager> manager(new UserAccountManager(std::move(options)));
    // Not awaited: the restore belongs to no caller; its waiters share its outcome.
    startRestore(manager);
    return manager;
}

std::shared_ptr<AuthAPIClient> UserAccountManager::authClient() const
{
    std::lock_guard lock(mutex_);
    // Callers get shared ownership, so a request under way keeps its client even if setAuthClient
    // replaces it.
    return authClient_;
}

void UserAccountManager::setAuthClient(std::shared_ptr<AuthAPIClient> client)
{
    std::lock_guard lock(mutex_);
    authClient_ = std::move(client);
}

std::optional<UserAccount> UserAccountManager::currentAccount() const
{
    std::lock_guard lock(mutex_);
    return currentAccount_;
}

bool UserAccountManager::validNow(const UserAccount& account) const
{
    // Writes an error line to the log whenever the answer is false, so avoid calling it more often
    // than needed.
    return account.hasValidAccessToken(clock_());
}

bool UserAccountManager::isLoggedIn() const
{
    std::lock_guard lock(mutex_);
    // False for an expired token too, although the account stays current so that it can still be
    // refreshed.
    return currentAccount_ && validNow(*currentAccount_);
}

QCoro::Task<bool> UserAccountManager::isLoggedInAfterRestore()
{
    // Keeps the manager alive while the coroutine is suspended, even if the caller lets go of it.
    // The other coroutines here do the same.
    auto self = shared_from_this();
    co_await waitForRestore();
    co_return isLoggedIn();
}

QCoro::Task<std::optional<UserAccount>> UserAccountManager::getCurrentAccount()
{
    auto self = shared_from_this();
    co_await waitForRestore();
    // The token is not checked, so the account may be expired; authorizedAccount is the call that
    // renews it.
    co_return currentAccount();
}

QCoro::Task<UserAccountManager::AccountResult> UserAccountManager::authorizedAccount()
{
    auto self = shared_from_this();
    co_return co_await refreshAccountIfNeeded();
}

QCoro::Task<void> UserAccountManager::waitForRestore()
{
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto restored = SharedOutcome<bool>::wait(restoreOutcome_);
    co_await restored;
}

// ---- restore ----

QCoro::Task<bool> UserAccountManager::restore()
{
    auto self = shared_from_this();
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Taken before any work, so that a sign-in or sign-out from here on makes this restore
        // stale.
        generation = generation_;
    }
    const bool restored = co_await restoreFrom(generation);
    // Set after success and failure alike, as the waiters would otherwise stay suspended. A
    // repeated restore does not change the outcome already set.
    restoreOutcome_->set(restored);
    co_return restored;
}

QCoro::Task<bool> UserAccountManager::restoreFrom(uint64_t generation)
{
    const std::optional<std::string> key = Preferences::loggedInUser(env_);
    if (!key) {
        std::lock_guard lock(mutex_);
        // Clearing without this check would sign out an account that was signed in since the
        // restore began.
        if (generation_ == generation)
            clearCurrentLocked();
        co_return false;
    }
    auto stored = storage_.storedAccount(*key);
    if (!stored) {
        failRestore(generation, UserAccountManagerError::storageFailure(UserAccountManagerError::underlyingOf(stored.error())));
        co_return false;
    }
    // The store answers without an account only for an empty key; a missing item has already come
    // back as an error above.
    if (!*stored) {
        logInfo("No stored account found for key " + *key);
        failRestore(generation, UserAccountManagerError::accountNotFound());
        co_return false;
    }
    UserAccount account = std::move(**stored);
    if (validNow(account)) {
        std::lock_guard lock(mutex_);
        // The stored account is valid but no longer wanted, as a newer sign-in or sign-out has
        // decided the state.
        if (generation_ != generation)
            co_return false;
        setCurrentLocked(account);
        logInfo("Restored account " + account.sub() + " from storage");
        co_return true;
    }
    logInfo("Stored account " + account.sub() + " has expired token. Refreshing\u2026");
    // renewal stays in scope until this coroutine returns, so the keychain lock it carries also
    // covers the save below.
    Renewal renewal = co_await renew(account);
    if (!renewal.pair) {
        failRestore(generation, UserAccountManagerError::tokenRefreshFailed(underlyingOf(renewal.pair.error())));
        co_return false;
    }
    account.updateOauthToken(std::move(*renewal.pair));
    std::lock_guard lock(mutex_);
    // A newer state stands: the new pair is dropped rather than saved over it.
    if (generation_ != generation)
        co_return false;
    if (!renewal.stored)
        if (auto saved = save(account); !saved) {
            failRestore(generation, saved.error());
            co_return false;
        }
    setCurrentLocked(account);
    co_return true;
}

void UserAccountManager::failRestore(uint64_t generation, const UserAccountManagerError& error)
{
    std::lock_guard lock(mutex_);
    // A stale restore fails silently, because its error says nothing about the account that is now
    // current.
    if (generation_ != generation)
        return;
    logError("Restoring account failed: " + error.localizedDescription());
    // Also clears the preference, so the next start does not try this key again. The keychain item
    // itself is left in place.
    clearCurrentLocked();
}

// ---- refresh ----

QCoro::Task<UserAccountManager::AccountResult> UserAccountManager::refreshAccountIfNeeded()
{
    auto self = shared_from_this();
    // Without this wait, a call made during start-up would find no account and fail with
    // noCurrentAccount.
    co_await waitForRestore();
    std::shared_ptr<RefreshOutcome> running, mine;
    std::optional<UserAccount> account;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!currentAccount_)
            co_return std::unexpected(UserAccountManagerError::noCurrentAccount());
        // The check and the registration below happen under one lock, so two callers cannot both
        // start a refresh. If three arrive with the same expired token, the first sends the
        // request and the other two wait for its result.
        if (refreshInFlight_) {
            running = refreshInFlight_;
        } else {
            account = currentAccount_;
            if (validNow(*account)) {
                // Hands the token over again, so the API client is sure to use the one of the
                // account being returned.
                api_.client().updateAccessToken(account->accessToken());
                co_return *account;
            }
            mine = refreshInFlight_ = std::make_shared<RefreshOutcome>();
            // Read together with the account, so both describe the same state when runRefresh
            // compares them later.
            generation = generation_;
        }
    }
    // Awaited after the lock is released, because the refresh needs mutex_ to finish.
    if (running) {
        auto shared = RefreshOutcome::wait(running);
        co_return co_await shared;
    }
    // The caller that registered the outcome must run the refresh to its end, as the joined
    // callers depend on it being set.
    co_return co_await runRefresh(std::move(*account), generation, std::move(mine));
}

QCoro::Task<UserAccountManager::AccountResult> UserAccountManager::runRefresh(UserAccount account, uint64_t generation,
                                                                              std::shared_ptr<RefreshOutcome> outcome)
{
    logError("Refreshing access token for " + account.sub());
    // Runs without mutex_, so the state may have changed completely by the time it returns.
    Renewal renewal = co_await renew(account);
    auto& pair = renewal.pair;
    std::optional<AccountResult> result;
    {
        std::lock_guard lock(mutex_);
        // A sign-in or sign-out may have dropped this refresh and a later one may have taken its
        // place, so only its own entry is removed.
        if (refreshInFlight_ == outcome)
            refreshInFlight_.reset();
        // Example: the refresh starts at generation 4 and a sign-out raises it to 5. The new pair
        // is dropped, and the callers get noCurrentAccount.
        if (generation_ != generation) {
            // Signed in or out meanwhile: the newer state stands, whatever this refresh brought.
            result = currentAccount_ ? AccountResult(*currentAccount_)
                                     : std::unexpected(UserAccountManagerError::noCurrentAccount());
        } else if (!pair) {
            // A failed renewal, whatever its cause, ends the session: the account, the API token
            // and the preference are all cleared.
            clearCurrentLocked();
            result = std::unexpected(UserAccountManagerError::tokenRefreshFailed(underlyingOf(pair.error())));
        } else {
            account.updateOauthToken(std::move(*pair));
            api_.client().updateAccessToken(account.accessToken());
            // A pair that another program already stored is not written again. If saving fails,
            // the account is cleared, so memory does not run ahead of the keychain.
            if (auto saved = renewal.stored ? std::expected<void, UserAccountManagerError>() : save(account); !saved) {
                clearCurrentLocked();
                result = std::unexpected(
                    UserAccountManagerError::tokenRefreshFailed(UserAccountManagerError::underlyingOf(saved.error())));
            } else {
                setCurrentLocked(account);
                result = account;
            }
        }
    }
    // Stored: another program may refresh now.
    renewal.lock.reset();
    // Also the callers that joined before a sign-in or sign-out forgot this refresh get its end.
    outcome->set(*result);
    co_return std::move(*result);
}

// Gets a new pair, either from the keychain or from the cloud, and changes no state of the
// manager. Example: programs A and B hold the same expired token. A takes the lock, refreshes and
// saves; B then gets the lock, finds A's pair on rereading and sends no request.
QCoro::Task<UserAccountManager::Renewal> UserAccountManager::renew(UserAccount account)
{
    auto self = shared_from_this();
    // The missingToken error only fills the field until one of the two paths below replaces it.
    Renewal renewal{std::nullopt, std::unexpected(AuthAPIError(AuthAPIError::Case::missingToken)), false};
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    KeychainLockAwaiter locking{std::string(AccountRefresh::lockName)};
    auto lock = co_await locking;
    // The lock leaves with the renewal, so the caller decides when to release it: after saving, or
    // another program could read the old pair.
    renewal.lock = AccountRefresh::held(std::move(lock), logError);
    // What another program of this keychain stored while this one waited, or before; a store that
    // cannot be read leaves this account's own refresh token. The same access token is the
    // expired one this refresh is for, and is not checked (and logged) again.
    AccountRefresh::Reread again =
        AccountRefresh::reread(storage_, account.sub(), account, [this, &account](const UserAccount& theirs) {
            return theirs.accessToken() != account.accessToken() && validNow(theirs);
        });
    if (again.refreshed) {
        renewal.pair = OauthToken{again.refreshed->refreshToken(), again.refreshed->accessToken()};
        // Tells the caller that the keychain already holds this pair and needs no save.
        renewal.stored = true;
        co_return renewal;
    }
    renewal.pair = co_await refreshAccessToken(std::move(again.refreshToken));
    co_return renewal;
}

QCoro::Task<UserAccountManager::TokenResult> UserAccountManager::refreshAccessToken(std::string refreshToken)
{
    auto self = shared_from_this();
    // Taken once and captured, so a client replaced meanwhile does not affect this request.
    auto client = authClient();
    TokenAnswerAwaiter awaiter([client, token = std::move(refreshToken)](auto completion) {
        client->tokenFromRefresh(token, std::move(completion));
    });
    TokenAnswer answer = co_await awaiter;
    // Both tokens count as success, even beside an error.
    if (auto pair = pairOf(answer.reply))
        co_return std::move(*pair);
    // Reached when the completion brought no failure and at most one token.
    if (!answer.failure) {
        logError("Failed to refresh token: missing token response");
        co_return std::unexpected(AuthAPIError(AuthAPIError::Case::missingToken));
    }
    logError("Failed to refresh token: " + localizedDescription(*answer.failure));
    co_return std::unexpected(std::move(*answer.failure));
}

// ---- sign-in ----

QCoro::Task<UserAccountManager::TokenResult> UserAccountManager::performAuthorization(std::string email,
                                                                                    std::string password)
{
    auto self = shared_from_this();
    auto client = authClient();
    TokenAnswerAwaiter awaiter([client, email = std::move(email), password = std::move(password)](auto completion) {
        client->authorizeUser(email, password, std::move(completion));
    });
    // The completion may come on any thread, but the code after this runs on the main thread.
    TokenAnswer answer = co_await awaiter;
    // An error counts as failure, even beside both tokens.
    if (answer.failure) {
        logError("Authorize user failed: " + localizedDescription(*answer.failure));
        co_return std::unexpected(std::move(*answer.failure));
    }
    if (auto pair = pairOf(answer.reply))
        co_return std::move(*pair);
    logError("Authorize user failed: missing token information");
    co_return std::unexpected(AuthAPIError(AuthAPIError::Case::missingToken));
}

// Goes from tokens to user to stored account. Until the last step succeeds, the previous account
// stays current, and each later failure gives its token back to the API client.
QCoro::Task<UserAccountManager::SignInResult> UserAccountManager::signIn(std::string email, std::string password)
{
    auto self = shared_from_this();
    // The email is copied because the user lookup below needs it again; the password is not used
    // after this.
    auto pair = co_await performAuthorization(email, std::move(password));
    if (!pair)
        co_return std::unexpected(SignInFailure(std::move(pair.error())));
    {
        std::lock_guard lock(mutex_);
        // The user lookup goes through the shared API client, so the new token has to be in place
        // first, even though no account has it yet.
        api_.client().updateAccessToken(pair->accessToken);
    }
    auto user = co_await api_.client().retrieveUser(email);
    if (!user) {
        std::lock_guard lock(mutex_);
        // Puts back the token of the account that is still current, or an empty one if there is
        // none.
        restoreApiTokenLocked();
        co_return std::unexpected(SignInFailure(std::move(user.error())));
    }
    UserAccount account(std::move(*user), std::move(*pair));
    if (auto persisted = persist(account); !persisted) {
        std::lock_guard lock(mutex_);
        restoreApiTokenLocked();
        co_return std::unexpected(SignInFailure(persisted.error()));
    }
    co_return account;
}

std::expected<void, UserAccountManagerError> UserAccountManager::persist(const UserAccount& account)
{
    std::lock_guard lock(mutex_);
    // Saved before anything else changes, so a failure leaves the previous account, its generation
    // and a running refresh untouched.
    if (auto saved = save(account); !saved) {
        logError("Unable to persist new account: " + saved.error().localizedDescription());
        return saved;
    }
    // Makes a restore or refresh still under way stale, so it cannot overwrite the new account
    // when it finishes.
    ++generation_;
    // Later callers must not join a refresh of the old account. Those who already joined hold its
    // outcome themselves and still get an answer.
    refreshInFlight_.reset();
    setCurrentLocked(account);
    // Written after the item is stored, so the preference does not name a key that failed to save.
    Preferences::setLoggedInUser(account.sub(), env_);
    return {};
}

std::expected<void, UserAccountManagerError> UserAccountManager::save(const UserAccount& account)
{
    if (auto saved = storage_.save(account); !saved)
        return std::unexpected(UserAccountManagerError::storageFailure(UserAccountManagerError::underlyingOf(saved.error())));
    return {};
}

// ---- state ----

void UserAccountManager::setCurrentLocked(const UserAccount& account)
{
    // The caller must hold mutex_, as with the other Locked methods. Account and API token change
    // together, so requests are not sent with another account's token.
    currentAccount_ = account;
    api_.client().updateAccessToken(account.accessToken());
}

void UserAccountManager::clearCurrentLocked()
{
    // Leaves the keychain item and generation_ alone; deleteAccount deals with those itself.
    currentAccount_.reset();
    api_.client().updateAccessToken("");
    Preferences::setLoggedInUser(std::nullopt, env_);
}

void UserAccountManager::restoreApiTokenLocked()
{
    api_.client().updateAccessToken(currentAccount_ ? currentAccount_->accessToken() : std::string());
}

void UserAccountManager::setCurrentAccount(const UserAccount& account)
{
    std::lock_guard lock(mutex_);
    // Changes memory and the API client only. The keychain and the preference are not written, and
    // the generation stays the same.
    setCurrentLocked(account);
}

void UserAccountManager::clearCurrentAccount()
{
    std::lock_guard lock(mutex_);
    clearCurrentLocked();
}

void UserAccountManager::updateAccessToken(const std::string& accessToken)
{
    std::lock_guard lock(mutex_);
    if (!currentAccount_)
        return;
    // The refresh token is kept and nothing is saved, so the new access token lasts only as long
    // as this manager's state.
    currentAccount_->updateOauthToken(OauthToken{currentAccount_->refreshToken(), accessToken});
    api_.client().updateAccessToken(accessToken);
}

void UserAccountManager::deleteAccount()
{
    std::lock_guard lock(mutex_);
    // Whatever is signed in or not, a restore or refresh still running must not bring an account
    // back after this.
    ++generation_;
    refreshInFlight_.reset();
    // The key to delete comes from the current account, so without one there is no item to remove.
    if (!currentAccount_)
        return;
    // A failed deletion is only logged, and the user is signed out here all the same. It must run
    // before the clearing, which drops the key.
    if (auto deleted = storage_.deleteAccount(currentAccount_->sub()); !deleted)
        logError("Deleting stored account failed: " + deleted.error().localizedDescription());
    clearCurrentLocked();
}

void UserAccountManager::signOut()
{
    // Signing out is purely local: no request goes to the cloud.
    deleteAccount();
}

// ---- enrolment ----

QCoro::Task<UserAccountManager::EnrollResult> UserAccountManager::enrollOrganization(
    std::string email, std::string password, ConsentsDTO consents, std::string orgName, ContactNameDTO fullName,
    std::optional<std::string> deviceAuth, std::optional<std::string> preferredLang,
    std::optional<ContactNameDTO> contactName, std::optional<PhysicalAddressDTO> address,
    std::optional<std::string> phone)
{
    auto self = shared_from_this();
    // Filled by position, so the order must match the fields of OrgEnrollRequestDTO. deviceAuth
    // and preferredLang have the same type, and swapping them would go unnoticed.
    OrgEnrollRequestDTO request{std::move(password), std::move(consents), std::move(deviceAuth),
                                std::move(orgName),  std::move(fullName), std::move(preferredLang),
                                std::move(contactName), std::move(address), std::move(phone)};
    // Enrolment signs nobody in: the current account, its tokens and the generation stay as they
    // are.
    auto reply = co_await api_.client().enroll(std::move(email), std::move(request));
    if (!reply) {
        logError("Enrollment failed: " + cloudFailureText(reply.error()));
        co_return std::unexpected(std::move(reply.error()));
    }
    co_return {};
}

}  // namespace quiven
