// The agent's delegate: its start from the Info, and the token it provides to its queue.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "AgentFixture.h"
#include "foundation/preferences/Preferences.h"
#include "platform/security/KeychainLocation.h"

using quiven::VorcastServiceDelegate;

namespace {

// What the token provider handed to its completions.
struct Handed {
    // Held by both the completions and count(), so a completion that runs on another thread can
    // append while the test polls for the number of calls.
    std::mutex mutex;
    std::vector<std::pair<std::string, quiven::ConsentsDTO>> calls;

    // Each call gives an independent function that appends to the same list, so four completions
    // from one object leave four entries. The function keeps a bare pointer to this object, which
    // therefore has to stay alive until the last completion has run or been dropped.
    quiven::EventQueueAuthDelegate::Completion completion()
    {
        return [this](std::string token, quiven::ConsentsDTO consents) {
            std::lock_guard lock(mutex);
            calls.emplace_back(std::move(token), std::move(consents));
        };
    }
    // The tests poll this under the lock and read calls directly only after it has reached the
    // expected number.
    size_t count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

// Failure is a variant, and get_if gives null when it holds another alternative. A keychain error
// thus compares as false here instead of throwing.
bool isCase(const VorcastServiceDelegate::Failure& failure, quiven::VorcastAccountStorageError expected)
{
    const auto* own = std::get_if<quiven::VorcastAccountStorageError>(&failure);
    return own && *own == expected;
}

class VorcastServiceTest : public AgentFixture {};

TEST_F(VorcastServiceTest, AMissingIntervalEndsTheStartAfterItsLine)
{
    struct Case {
        const char* name;
        nlohmann::json info;
        const char* line;
    };
    // Each row spoils one interval and leaves the other correct, so the expected line shows which
    // one was found wanting. An interval given as text counts as missing: "600" is not converted
    // to 600.
    const std::vector<Case> cases = {
        {"no max run", {{"EventQueueWakeupInterval", 3600}},
         "VorcastService: EventQueueMaxRunInterval missing from Info.plist. Quitting."},
        {"max run as text", {{"EventQueueWakeupInterval", 3600}, {"EventQueueMaxRunInterval", "600"}},
         "VorcastService: EventQueueMaxRunInterval missing from Info.plist. Quitting."},
        {"no wake-up", {{"EventQueueMaxRunInterval", 600}},
         "VorcastService: EventQueueWakeupInterval missing from Info.plist. Quitting."},
        {"wake-up as text", {{"EventQueueWakeupInterval", "3600"}, {"EventQueueMaxRunInterval", 600}},
         "VorcastService: EventQueueWakeupInterval missing from Info.plist. Quitting."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that follow each other expect the same line. Without the clearing, the line left by
        // "no max run" would also satisfy "max run as text".
        capture_->clear();
        installInfo(c.info);
        EXPECT_EQ(makeDelegate(), nullptr);
        // None of the rows has a version, and the starting line is logged even though the start
        // then fails for want of an interval.
        EXPECT_TRUE(logged("VorcastService: Starting Up. Build version unknown"));
        EXPECT_TRUE(logged(c.line));
    }
}

TEST_F(VorcastServiceTest, TheStartMakesTheQueueWithTheInfosIntervals)
{
    auto delegate = makeDelegate();
    ASSERT_NE(delegate, nullptr);
    EXPECT_TRUE(logged("VorcastService: Starting Up. Build version agent-test-1"));
    const auto& queue = delegate->eventQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->eventTTL(), 5184000);
    EXPECT_EQ(queue->batchSize(), 20);
    // The two intervals differ, 3600 and 600, so a start that mixed them up would fail here.
    EXPECT_EQ(queue->wakeInterval(), 3600);
    EXPECT_EQ(queue->runInterval(), 600);
    EXPECT_EQ(queue->networkEnv(), quiven::NetworkEnvironment::development);
    EXPECT_EQ(delegate->env(), quiven::NetworkEnvironment::development);
}

TEST_F(VorcastServiceTest, AVersionThatIsNoTextShowsAsUnknown)
{
    auto info = usualInfo();
    // A number where text is expected. Unlike a mistyped interval this does not end the start: the
    // delegate is still made and just the version in the line is replaced.
    info["com.quiven.version"] = 7;
    installInfo(info);
    ASSERT_NE(makeDelegate(), nullptr);
    EXPECT_TRUE(logged("VorcastService: Starting Up. Build version unknown"));
}

TEST_F(VorcastServiceTest, WithoutASignedInUserOnlyAnErrorLine)
{
    auto delegate = makeDelegate();
    ASSERT_NE(delegate, nullptr);
    Handed handed;
    delegate->refreshCloudAccessToken(handed.completion());
    // Waiting comes before the checks, because a count of zero straight after the call would say
    // nothing about a refresh still under way.
    ASSERT_TRUE(waitForLine("VorcastService: Error refreshing access token: "));
    // The number at the end tells the storage errors apart: 0 appears here for noCurrentAccount,
    // and 1 in the test of the missing token.
    EXPECT_TRUE(logged("VorcastAccountStorageError error 0"));
    EXPECT_EQ(handed.count(), 0u);
    EXPECT_EQ(signIn->calls, 0);

    const auto account = delegate->authorizedAccount();
    ASSERT_FALSE(account);
    EXPECT_TRUE(isCase(account.error(), quiven::VorcastAccountStorageError::noCurrentAccount));

    // A signed-in key without its stored account: the keychain's error, and still nothing handed on.
    quiven::Preferences::setLoggedInUser("qca_nobody", quiven::NetworkEnvironment::development);
    const auto missing = delegate->authorizedAccount();
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<quiven::AccountStorageError>(missing.error()));
}

// A start that could not read the keychain has forgotten who was signed in: the agent says why
// the keychain cannot be read, rather than only that nobody is signed in.
TEST_F(VorcastServiceTest, WithoutASignedInUserAKeychainThatCannotBeReadSaysSo)
{
    // The account is stored first, so that the keychain has contents to damage, and then the
    // preference naming the signed-in user is cleared. What remains is a readable keychain with
    // nobody signed in.
    storeBob(token());
    quiven::Preferences::setLoggedInUser(std::nullopt, quiven::NetworkEnvironment::development);
    const std::filesystem::path dir = platform::security::keychainDirectory();
    const struct Row {
        const char* name;
        std::filesystem::path file;
        std::string text;
    } rows[] = {
        {"a damaged database", dir / "keychain.db", "The keychain database is damaged or is not a keychain."},
        {"a key file of another keychain", dir / "keychain.key",
         "The keychain key file is missing, damaged or does not match"},
    };
    auto delegate = makeDelegate();
    ASSERT_NE(delegate, nullptr);
    // The queue asks for a token at its start; that round reads the keychain as it was and must be
    // over before the files are damaged, or its open connection would still read them.
    ASSERT_TRUE(waitForLine("VorcastService: Error refreshing access token: "));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The next read has to open the files again. The same call comes before the original bytes
        // are put back, so that the last check of the row reads the restored file.
        platform::security::closeKeychainConnection();
        std::ifstream in(row.file, std::ios::binary);
        const std::string kept(std::istreambuf_iterator<char>(in), {});
        in.close();
        ASSERT_FALSE(kept.empty());
        // The replacement is as long as the original, so what is wrong with the file is its
        // contents and not its size.
        std::ofstream(row.file, std::ios::binary | std::ios::trunc) << std::string(kept.size(), '\x5a');
        const auto damaged = delegate->authorizedAccount();
        ASSERT_FALSE(damaged);
        const auto* failure = std::get_if<quiven::AccountStorageError>(&damaged.error());
        // The variant has to hold the keychain's error here. Plain noCurrentAccount would hide why
        // nobody can be found, and describe() then shows which failure came instead.
        ASSERT_NE(failure, nullptr) << VorcastServiceDelegate::describe(damaged.error());
        EXPECT_NE(failure->localizedDescription().find(row.text), std::string::npos)
            << failure->localizedDescription();
        // And so does the line a refresh leaves.
        Handed handed;
        delegate->refreshCloudAccessToken(handed.completion());
        // The captured lines are not cleared between the rows. That works because the two expected
        // texts differ, so the first row's line cannot satisfy the second.
        ASSERT_TRUE(waitForLine(row.text));
        EXPECT_EQ(handed.count(), 0u);

        platform::security::closeKeychainConnection();
        std::ofstream(row.file, std::ios::binary | std::ios::trunc) << kept;
        // With the bytes back, the answer returns to noCurrentAccount. This ties the error above
        // to the damage and gives the next row an intact keychain to start from.
        const auto nobody = delegate->authorizedAccount();
        ASSERT_FALSE(nobody);
        EXPECT_TRUE(isCase(nobody.error(), quiven::VorcastAccountStorageError::noCurrentAccount))
            << "a readable keychain without a signed-in user is still nobody signed in";
    }
}

TEST_F(VorcastServiceTest, AValidStoredTokenIsHandedOnWithoutARequestOrAWrite)
{
    const auto bob = storeBob(token());
    auto delegate = makeDelegate();
    ASSERT_NE(delegate, nullptr);
    Handed handed;
    // The queue asks for a token of its own at its start: this request may share its round.
    delegate->refreshCloudAccessToken(handed.completion());
    ASSERT_TRUE(waitUntil([&] { return handed.count() == 1; }));
    // The completion and the log line are waited for separately, so the test does not depend on
    // which of them comes first.
    ASSERT_TRUE(waitForLine("VorcastService: Refreshed Cloud access token. (" + bob.userId() + ")"));
    EXPECT_EQ(handed.calls[0].first, token());
    EXPECT_EQ(handed.calls[0].second, bob.user.consents);
    EXPECT_EQ(signIn->calls, 0);
    // The whole account is compared, so a rewrite that changed either token or the consents would
    // show.
    EXPECT_EQ(storedBob(), bob);
}

TEST_F(VorcastServiceTest, AnExpiredTokenIsRefreshedAndSaved)
{
    storeBob(kExpiredToken, "refresh-old");
    signIn->answer = quiven::AuthAPIAuthorizeResponse{token(), "refresh-new", ""};
    auto delegate = makeDelegate();
    ASSERT_NE(delegate, nullptr);
    Handed handed;
    delegate->refreshCloudAccessToken(handed.completion());
    ASSERT_TRUE(waitUntil([&] { return handed.count() == 1; }));
    ASSERT_TRUE(waitForLine("VorcastService: Refreshed Cloud access token. ("));
    EXPECT_EQ(handed.calls[0].first, token());
    // One request is enough although the queue asks for a token too: whoever comes later either
    // shares the round or finds the saved token valid.
    EXPECT_EQ(signIn->calls, 1);
    // The stored refresh token is what gets sent, and the one in the answer then replaces it in
    // the keychain together with the new access token.
    EXPECT_EQ(signIn->lastRefreshToken, "refresh-old");
    ASSERT_TRUE(storedBob());
    EXPECT_EQ(storedBob()->refreshToken(), "refresh-new");
    EXPECT_EQ(storedBob()->accessToken(), token());
}

TEST_F(VorcastServiceTest, ARefreshWithoutTokensIsMissingTokenAndHandsNothingOn)
{
    const auto bob = storeBob(kExpiredToken);
    // The answer has a new refresh token but no access token. Such an answer is dropped as a
    // whole: the stored account stays equal to bob, old refresh token included.
    signIn->answer = quiven::AuthAPIAuthorizeResponse{std::nullopt, "refresh-new", ""};
    auto delegate = makeDelegate();
    ASSERT_NE(delegate, nullptr);
    Handed handed;
    delegate->refreshCloudAccessToken(handed.completion());
    ASSERT_TRUE(waitForLine("VorcastService: Error refreshing access token: "));
    EXPECT_TRUE(logged("VorcastAccountStorageError error 1"));
    EXPECT_EQ(handed.count(), 0u);
    EXPECT_EQ(storedBob(), bob);
    // The direct call returns the typed error behind the "error 1" of the log line.
    const auto refreshed = delegate->refreshAccessToken("r");
    ASSERT_FALSE(refreshed);
    EXPECT_TRUE(isCase(refreshed.error(), quiven::VorcastAccountStorageError::missingToken));
}

TEST_F(VorcastServiceTest, RequestsAtOnceShareOneRefresh)
{
    storeBob(kExpiredToken);
    signIn->answer = quiven::AuthAPIAuthorizeResponse{token(), "refresh-new", ""};
    auto delegate = makeDelegate();
    ASSERT_NE(delegate, nullptr);
    Handed handed;
    // The four requests are made without waiting in between. Each completion is answered, giving
    // four entries with the same token, while the sign-in service is called once.
    for (int i = 0; i < 4; ++i)
        delegate->refreshCloudAccessToken(handed.completion());
    ASSERT_TRUE(waitUntil([&] { return handed.count() == 4; }));
    EXPECT_EQ(signIn->calls, 1);
    for (const auto& [given, consents] : handed.calls)
        EXPECT_EQ(given, token());
}

}  // namespace
