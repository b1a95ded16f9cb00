/*
 * Builds the agent's event queue from two intervals in the bundle's Info, hands that queue to
 * accepted connections, and fetches access tokens for it. Token requests gather in a list guarded
 * by a mutex; one background worker drains it in rounds, and each round reads the stored account,
 * refreshing it with the sign-in service only when its token has run out. The factory must have
 * set the queue before a connection arrives, since the queue is what gets exported.
 */
#include "apps/vorcast/VorcastServiceDelegate.h"

#include <future>
#include <optional>
#include <utility>

#include "account/AccountRefresh.h"
#include "foundation/NetworkEnvManager.h"
#include "foundation/preferences/Preferences.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/Immortal.h"
#include "platform/security/KeychainLock.h"
#include "telemetryevents/VorcastTaskInterface.h"

namespace quiven {

namespace {

void say(const std::string& message) { vorcastServiceLog().log("VorcastService: " + message); }

// An Info value that is a number; a text, even one of digits, is none.
std::optional<double> interval(const char* key)
{
    // The test for the key comes before the subscript because the JSON library's const lookup must
    // not be used on a key that is absent. A whole number passes too: 30 comes back as 30.0.
    const nlohmann::json info = platform::bundle::main().info;
    if (!info.is_object() || !info.contains(key) || !info[key].is_number())
        return std::nullopt;
    return info[key].get<double>();
}

}  // namespace

const platform::oslog::Log& vorcastServiceLog()
{
    // Created at the first call, which also fixes the subsystem, so the main bundle has to be
    // installed before anything logs here.
    static const platform::oslog::Immortal<platform::oslog::Log> log(platform::oslog::mainBundleIdentifier(), "default");
    return *log;
}

VorcastServiceDelegate::VorcastServiceDelegate(NetworkEnvironment env, std::shared_ptr<const AuthAPIClient> authClient)
    : env_(env), authClient_(std::move(authClient)), storage_(env)
{
}

// Returns null when either interval is missing, on which main ends with status 1. The wakeup
// interval is looked at first, so with both missing only its line is logged.
std::shared_ptr<VorcastServiceDelegate> VorcastServiceDelegate::make(Options options)
{
    const NetworkEnvironment env = NetworkEnvManager::shared().env;
    auto client = options.authClient ? options.authClient : std::make_shared<const AuthAPIClient>(env);
    // The constructor is private, which rules out make_shared. The object must be owned by a
    // shared_ptr anyway, as refreshCloudAccessToken calls shared_from_this.
    std::shared_ptr<VorcastServiceDelegate> delegate(new VorcastServiceDelegate(env, std::move(client)));
    const nlohmann::json info = platform::bundle::main().info;
    // A version that is not text is logged as "unknown"; asking the JSON value for a string
    // without this test would throw.
    const bool textVersion = info.is_object() && info.contains("com.quiven.version") && info["com.quiven.version"].is_string();
    say("Starting Up. Build version " + (textVersion ? info["com.quiven.version"].get<std::string>() : std::string("unknown")));
    const auto wakeup = interval("EventQueueWakeupInterval");
    if (!wakeup) {
        say("EventQueueWakeupInterval missing from Info.plist. Quitting.");
        return nullptr;
    }
    const auto maxRun = interval("EventQueueMaxRunInterval");
    if (!maxRun) {
        say("EventQueueMaxRunInterval missing from Info.plist. Quitting.");
        return nullptr;
    }
    // Set after construction, because the queue is given the shared pointer to its delegate, which
    // does not exist while the constructor runs.
    delegate->eventQueue_ =
        EventQueue::make(delegate, kEventTTL, *wakeup, *maxRun, kBatchSize, env, std::move(options.queue));
    return delegate;
}

bool VorcastServiceDelegate::shouldAcceptNewConnection(platform::xpc::Listener&, platform::xpc::Connection& connection)
{
    // Logged before the peer is judged, so refused connections leave this line as well.
    say("Creating XPC listener.");
    // Our programs only: the same user, and an executable of our install tree.
    if (!platform::xpc::isTrusted(connection.peer()))
        return false;
    connection.setExportedInterface(VorcastTaskInterface::xpcInterface());
    connection.setExportedObject(VorcastTaskInterface::exportedObject(eventQueue_));
    return true;
}

void VorcastServiceDelegate::refreshCloudAccessToken(Completion completion)
{
    {
        std::lock_guard lock(mutex_);
        // The list and the flag change under one lock: a request is either picked up by the
        // running worker or starts a new one, and is never left between the two.
        waiting_.push_back(std::move(completion));
        if (refreshing_)
            return;
        refreshing_ = true;
    }
    // The worker holds its own reference, so the delegate outlives the refresh even if its other
    // owners let go.
    auto self = shared_from_this();
    platform::dispatch::Queue::global().async([self] { self->runRefreshes(); });
}

void VorcastServiceDelegate::runRefreshes()
{
    // Suppose A starts the worker and B and C arrive while A is served: round one takes A, round
    // two takes B and C together, and round three finds the list empty and ends. The flag is
    // cleared under the same lock as that last look.
    for (;;) {
        std::vector<Completion> round;
        {
            std::lock_guard lock(mutex_);
            round.swap(waiting_);
            if (round.empty()) {
                refreshing_ = false;
                return;
            }
        }
        const auto account = authorizedAccount();
        if (!account) {
            say("Error refreshing access token: " + describe(account.error()));
            continue;
        }
        // Called without the mutex, so a completion may itself ask for another refresh; it joins
        // the next round.
        for (auto& completion : round)
            completion(account->accessToken(), account->user.consents);
        say("Refreshed Cloud access token. (" + account->userId() + ")");
    }
}

std::expected<UserAccount, VorcastServiceDelegate::Failure> VorcastServiceDelegate::authorizedAccount() const
{
    const auto key = Preferences::loggedInUser(env_);
    if (!key) {
        // A start that could not read the keychain forgets who was signed in; the keychain's own
        // failure then says more than that nobody is.
        if (auto readable = storage_.checkReadable(); !readable)
            return std::unexpected(readable.error());
        return std::unexpected(VorcastAccountStorageError::noCurrentAccount);
    }
    // Two layers: the outer result carries a storage failure, the inner optional says whether an
    // account is stored under the key at all.
    auto read = [&]() -> std::expected<UserAccount, Failure> {
        auto stored = storage_.storedAccount(*key);
        if (!stored)
            return std::unexpected(stored.error());
        if (!*stored)
            return std::unexpected(VorcastAccountStorageError::noCurrentAccount);
        return std::move(**stored);
    };
    auto account = read();
    // The common case ends here, with neither the keychain lock nor the network touched.
    if (!account || account->hasValidAccessToken())
        return account;
    // Under the lock the account is read again: another program may have refreshed it meanwhile.
    const auto lock = AccountRefresh::held(platform::security::KeychainLock::acquire(AccountRefresh::lockName), say);
    AccountRefresh::Reread again = AccountRefresh::reread(
        storage_, *key, *account, [](const UserAccount& theirs) { return theirs.hasValidAccessToken(); });
    if (!again.stored)
        return std::unexpected(again.stored.error());
    if (!*again.stored)
        return std::unexpected(VorcastAccountStorageError::noCurrentAccount);
    if (again.refreshed)
        return std::move(*again.refreshed);
    // Takes the refresh token from the second read, as the one read before the lock may have been
    // replaced since. The lock is held until the function returns, so it covers both this request
    // and the save.
    auto token = refreshAccessToken(again.refreshToken);
    if (!token)
        return std::unexpected(token.error());
    UserAccount refreshed = std::move(**again.stored);
    refreshed.updateOauthToken(std::move(*token));
    // A failed save fails the whole call; the new token is handed out only once it is stored.
    if (auto saved = storage_.save(refreshed); !saved)
        return std::unexpected(saved.error());
    return refreshed;
}

std::expected<OauthToken, VorcastServiceDelegate::Failure> VorcastServiceDelegate::refreshAccessToken(
    const std::string& refreshToken) const
{
    using Answer = std::pair<std::optional<AuthAPIAuthorizeResponse>, std::optional<AuthAPIFailure>>;
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    // Turns the callback into a blocking call: the calling thread waits until the client answers,
    // so it must not be the thread that delivers the answer. The promise is shared so that it
    // lives as long as the callback, and it can be set only once.
    authClient_->tokenFromRefresh(refreshToken, [answer](std::optional<AuthAPIAuthorizeResponse> response,
                                                         std::optional<AuthAPIFailure> failure) {
        answer->set_value({std::move(response), std::move(failure)});
    });
    auto [response, failure] = future.get();
    // Both tokens are needed. An answer lacking one, with no failure beside it, becomes
    // missingToken.
    if (response && response->refreshToken && response->accessToken)
        return OauthToken{*response->refreshToken, *response->accessToken};
    if (failure)
        return std::unexpected(*failure);
    return std::unexpected(VorcastAccountStorageError::missingToken);
}

std::string VorcastServiceDelegate::describe(const Failure& failure)
{
    // One overload for each alternative of Failure; a new alternative without one does not
    // compile. The number is the enumerator's position, so missingToken reads "error 1" and
    // reordering the enum changes the text.
    struct Text {
        std::string operator()(VorcastAccountStorageError e) const
        {
            // The platform's default text of an error that brings none of its own.
            return "The operation couldn't be completed. (VorcastService.VorcastAccountStorageError error " +
                   std::to_string(static_cast<int>(e)) + ".)";
        }
        std::string operator()(const AccountStorageError& e) const { return e.localizedDescription(); }
        std::string operator()(const AuthAPIFailure& e) const { return localizedDescription(e); }
    };
    return std::visit(Text{}, failure);
}

}  // namespace quiven
