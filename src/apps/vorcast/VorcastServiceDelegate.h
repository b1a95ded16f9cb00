// The telemetry agent's one object: it creates the agent's persistent event queue with the
// intervals of the agent's Info, judges the connections of its listener and exports the queue to
// them, and provides the queue with the signed-in user's cloud access token.
//
// Token refreshes run one at a time: a request that arrives while one runs joins the next round,
// which finds the token the first stored. A refresh holds the keychain's "account-refresh" lock,
// which the applications' account managers take too, and under it reads the account again first:
// the service rotates refresh tokens, so two programs sending the same one would sign the user out.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "account/AccountStorageError.h"
#include "account/KeychainAccountStorage.h"
#include "account/OauthToken.h"
#include "account/UserAccount.h"
#include "cloud/auth/AuthAPIClient.h"
#include "cloud/auth/AuthAPIFailure.h"
#include "foundation/NetworkEnvironment.h"
#include "platform/oslog/OSLog.h"
#include "platform/xpc/Xpc.h"
#include "eventqueue/EventQueue.h"
#include "eventqueue/EventQueueAuthDelegate.h"

namespace quiven {

enum class VorcastAccountStorageError { noCurrentAccount, missingToken };

// The agent's log: subsystem the main bundle's identifier, category "default".
const platform::oslog::Log& vorcastServiceLog();

class VorcastServiceDelegate : public platform::xpc::ListenerDelegate,
                               public EventQueueAuthDelegate,
                               public std::enable_shared_from_this<VorcastServiceDelegate> {
public:
    using Failure = std::variant<VorcastAccountStorageError, AccountStorageError, AuthAPIFailure>;

    struct Options {
        // The client of the sign-in service; the environment's own when empty.
        std::shared_ptr<const AuthAPIClient> authClient;
        // Handed to the event queue (its clock, the removal switch of the tests).
        EventQueue::Options queue;
    };

    // Logs the start line and creates the event queue; none when an interval is missing from the
    // Info (its line logged).
    static std::shared_ptr<VorcastServiceDelegate> make(Options options = {});

    static constexpr double kEventTTL = 5184000;
    static constexpr int64_t kBatchSize = 20;

    const std::shared_ptr<EventQueue>& eventQueue() const { return eventQueue_; }
    NetworkEnvironment env() const { return env_; }

    bool shouldAcceptNewConnection(platform::xpc::Listener& listener, platform::xpc::Connection& connection) override;
    void refreshCloudAccessToken(Completion completion) override;

    // The signed-in account with a usable access token, refreshed and saved when it ran out.
    std::expected<UserAccount, Failure> authorizedAccount() const;
    std::expected<OauthToken, Failure> refreshAccessToken(const std::string& refreshToken) const;

    static std::string describe(const Failure& failure);

private:
    VorcastServiceDelegate(NetworkEnvironment env, std::shared_ptr<const AuthAPIClient> authClient);
    void runRefreshes();

    std::shared_ptr<EventQueue> eventQueue_;
    const NetworkEnvironment env_;
    const std::shared_ptr<const AuthAPIClient> authClient_;
    const KeychainAccountStorage storage_;

    std::mutex mutex_;
    bool refreshing_ = false;
    std::vector<Completion> waiting_;
};

}  // namespace quiven
