/*
 * Builds the state that an agent test starts from and reads back what the agent leaves behind. A
 * test may store an account first, which also marks it as the signed-in user, and then makes the
 * delegate, whose token refreshes are answered by the double. The signed-in user is a preference
 * that outlives a single test, so it is cleared both before and after each one.
 */
#include "AgentFixture.h"

#include <thread>

#include "account/KeychainAccountStorage.h"
#include "foundation/preferences/Preferences.h"
#include "platform/bundle/Bundle.h"

using quiven::NetworkEnvironment;

void SignInDouble::tokenFromRefresh(const std::string& refreshToken, TokenCompletion completion) const
{
    ++calls;
    lastRefreshToken = refreshToken;
    // The thread is detached and owns copies of the completion and the answer, so it needs nothing
    // of the double once started. Without an answer it passes a default-constructed response, not
    // an empty optional.
    std::thread([completion = std::move(completion), answer = answer] {
        completion(answer ? answer : std::optional<quiven::AuthAPIAuthorizeResponse>(quiven::AuthAPIAuthorizeResponse{}),
                   std::nullopt);
    }).detach();
}

void AgentFixture::SetUp()
{
    EventQueueFixture::SetUp();
    signIn = std::make_shared<SignInDouble>();
    installInfo(usualInfo());
    quiven::Preferences::setLoggedInUser(std::nullopt, NetworkEnvironment::development);
}

void AgentFixture::TearDown()
{
    quiven::Preferences::setLoggedInUser(std::nullopt, NetworkEnvironment::development);
    EventQueueFixture::TearDown();
}

void AgentFixture::installInfo(nlohmann::json info)
{
    platform::bundle::installMain({.identifier = "com.quiven.VorcastService", .info = std::move(info)});
}

nlohmann::json AgentFixture::usualInfo()
{
    return {{"com.quiven.version", "agent-test-1"}, {"EventQueueWakeupInterval", 3600}, {"EventQueueMaxRunInterval", 600}};
}

quiven::UserAccount AgentFixture::storeBob(const std::string& accessToken, const std::string& refreshToken)
{
    quiven::UserDTO bob;
    bob.email = "bob@acme.test";
    bob.orgId = "a0000000-0000-4000-8000-00000000000a";
    bob.userId = "b0b00000-0000-4000-8000-000000000b0b";
    bob.consents = {true, {quiven::OptionalConsents::telemetry}};
    quiven::UserAccount account(bob, quiven::OauthToken{refreshToken, accessToken});
    EXPECT_TRUE(quiven::KeychainAccountStorage(NetworkEnvironment::development).save(account));
    // The preference holds the account's sub(), the key storedBob() looks the account up by.
    quiven::Preferences::setLoggedInUser(account.sub(), NetworkEnvironment::development);
    return account;
}

std::optional<quiven::UserAccount> AgentFixture::storedBob() const
{
    const auto key = quiven::Preferences::loggedInUser(NetworkEnvironment::development);
    if (!key)
        return std::nullopt;
    auto stored = quiven::KeychainAccountStorage(NetworkEnvironment::development).storedAccount(*key);
    // A failed lookup and a lookup that finds no account both come out as nullopt.
    return stored ? *stored : std::nullopt;
}

std::shared_ptr<quiven::VorcastServiceDelegate> AgentFixture::makeDelegate()
{
    quiven::VorcastServiceDelegate::Options options;
    options.authClient = signIn;
    options.queue.clock = clock;
    return quiven::VorcastServiceDelegate::make(std::move(options));
}

bool AgentFixture::waitForLine(const std::string& text) const
{
    return waitUntil([&] { return capture_->contains(text); });
}
