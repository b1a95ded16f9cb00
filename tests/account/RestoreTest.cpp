// The start-up restore against the mock cloud: no key, a missing item, an empty key, a valid
// token, an expired one refreshed and saved, a refused refresh; the waiters of a slow restore;
// and a restore overtaken by a sign-in or sign-out.
#include "ManagerTest.h"

#include "foundation/preferences/Preferences.h"

#include <functional>

using Json = nlohmann::json;
using namespace quiven;
using namespace quiven::test;


// Tests what a new manager does with the account left by an earlier run. A test first puts an item
// in the keychain and its key in the logged-in preference, then creates the manager, which begins
// restoring by itself, and awaits the outcome through one of the manager's calls. The results are
// read from four places: the manager, the keychain store, the preference and the captured log
// lines. The mock's request log is emptied by each reading, so a test discards the requests of its
// own preparation before it counts those of the manager.
class Restore : public ManagerTest {
protected:
    // A token reply whose access token has run out already, and a good refresh token.
    Json expiredTokens(const std::string& email)
    {
        // The lifetime is a setting of the mock that lasts until changed. At -60 the token is
        // already a minute past its end when issued, and the setting must go back to 3600 before
        // the manager refreshes, or the new token would be expired too.
        control({{"op", "tokens"}, {"access_lifetime", -60}});
        Json tokens = tokensOf(email);
        control({{"op", "tokens"}, {"access_lifetime", 3600}});
        return tokens;
    }
};

TEST_F(Restore, WithoutAKeyItEndsSignedOutAndSaysNothing)
{
    auto m = manager();
    EXPECT_FALSE(await(m->isLoggedInAfterRestore()));
    // A refresh check on a signed-out manager has nothing to refresh and must report that as an
    // error, still without a request.
    auto refreshed = await(m->refreshAccountIfNeeded());
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().kind(), UserAccountManagerError::Case::noCurrentAccount);
    EXPECT_EQ(refreshed.error().localizedDescription(), "There is no currently authenticated account.");
    EXPECT_TRUE(accountLines(capture).empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(Restore, FindingNoAccountClearsOnlyThePreference)
{
    // An item no restore may touch.
    const UserAccount kept = storeSignedIn("alice@acme.test", {{"refresh_token", "r"}, {"access_token", "a"}});
    // The lines are compared whole and in order, so an additional message from the restore fails
    // the case.
    struct Case {
        const char* name;
        std::string key;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a key without an item", "qca_nobody_here",
         {error("Restoring account failed: Unable to persist the account: Keychain operation failed: Could not "
                "find the requested item in Keychain.")}},
        {"an empty key", "",
         {info("No stored account found for key "), error("Restoring account failed: No stored account was found.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::setLoggedInUser(c.key, kDev);
        // Cleared before the manager exists, because the restore starts with it and its lines
        // would otherwise be lost.
        capture.clear();
        auto m = manager();
        EXPECT_FALSE(await(m->getCurrentAccount()));
        EXPECT_EQ(accountLines(capture), c.lines);
        EXPECT_EQ(Preferences::loggedInUser(kDev), std::nullopt);
        EXPECT_EQ(apiToken(*m), "");
        // The stored item belongs to another key than the one in the preference, so a failed
        // lookup must leave it as it was.
        EXPECT_EQ(store.storedAccount(kept.sub())->value(), kept);
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(Restore, AValidTokenNeedsNoRequestAndIsInstalledAgainOnEveryRefreshCheck)
{
    const UserAccount stored = storeSignedIn("bob@acme.test", tokensOf("bob@acme.test"));
    // Fetching the tokens made requests of its own. Reading the log here drops them, so that the
    // later check for an empty log concerns the manager alone.
    sent();
    capture.clear();
    auto m = manager();
    EXPECT_EQ(await(m->getCurrentAccount()), stored);
    EXPECT_TRUE(m->isLoggedIn());
    EXPECT_EQ(apiToken(*m), stored.accessToken());
    EXPECT_EQ(accountLines(capture), std::vector<std::string>{info("Restored account " + stored.sub() + " from storage")});

    // Overwrites the token in the API client only. The manager's account is still valid, so the
    // next refresh check has to put the right token back without asking the service.
    m->api().client().updateAccessToken("elsewhere");
    auto again = await(m->refreshAccountIfNeeded());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, stored);
    EXPECT_EQ(apiToken(*m), stored.accessToken());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(store.storedAccount(stored.sub())->value(), stored);
}

TEST_F(Restore, AnExpiredTokenIsRefreshedAndSaved)
{
    const UserAccount stored = storeSignedIn("bob@acme.test", expiredTokens("bob@acme.test"));
    sent();
    capture.clear();
    auto m = manager();
    auto account = await(m->authorizedAccount());
    ASSERT_TRUE(account) << account.error().localizedDescription();
    EXPECT_EQ(account->user, stored.user);
    // A refresh replaces both tokens, so the old refresh token must not remain in the account.
    EXPECT_NE(account->refreshToken(), stored.refreshToken());
    EXPECT_TRUE(account->hasValidAccessToken());
    EXPECT_EQ(count(sent(), "POST", kToken), 1u);
    EXPECT_EQ(store.storedAccount(stored.sub())->value(), *account);
    EXPECT_EQ(Preferences::loggedInUser(kDev), stored.sub());
    EXPECT_EQ(apiToken(*m), account->accessToken());
    EXPECT_EQ(accountLines(capture),
              (std::vector<std::string>{error("access token has expired. Creating"),
                                        info("Stored account " + stored.sub() + " has expired token. Refreshing\u2026"),
                                        info("Saved account " + stored.sub() + " to keychain")}));

    // The next start finds the saved pair valid.
    auto later = manager();
    // This manager has only the keychain and the preference to go by, which shows that the new
    // pair was written and not just held in memory.
    EXPECT_EQ(await(later->getCurrentAccount()), *account);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Restore, ARefusedRefreshSignsOutAndKeepsTheItem)
{
    const Json tokens = expiredTokens("bob@acme.test");
    // A refresh token works once. Using it here makes the manager's own attempt with the same
    // token the second one, which the mock refuses.
    ASSERT_EQ(refreshWith(tokens["refresh_token"]), 200);  // another program used the grant first
    const UserAccount stored = storeSignedIn("bob@acme.test", tokens);
    capture.clear();
    auto m = manager();
    EXPECT_FALSE(await(m->isLoggedInAfterRestore()));
    const auto lines = accountLines(capture);
    ASSERT_FALSE(lines.empty());
    // Only the last line is fixed here; the lines before it are left open.
    EXPECT_EQ(lines.back(), error("Restoring account failed: Refreshing the access token failed: Refresh token is invalid."));
    expectSignedOutKeeping(*m, stored);
}

TEST_F(Restore, EveryWaiterOfASlowRestoreGetsItsOutcome)
{
    for (bool refreshes : {true, false}) {
        SCOPED_TRACE(refreshes ? "the refresh succeeds" : "the refresh is refused");
        const Json tokens = expiredTokens("bob@acme.test");
        if (!refreshes) {
            ASSERT_EQ(refreshWith(tokens["refresh_token"]), 200);
        }
        storeSignedIn("bob@acme.test", tokens);
        sent();
        // The mock receives the request but withholds its answer until release(), which keeps the
        // restore pending while the four calls below queue up.
        inject({{"route", "POST " + kToken}, {"kind", "hold"}});
        auto m = manager();
        auto first = m->authorizedAccount();
        auto second = m->refreshAccountIfNeeded();
        auto third = m->authorizedAccount();
        auto current = m->getCurrentAccount();
        waitForRequest("POST", kToken);
        // Checked after the request has arrived, so the calls are known to be waiting on a restore
        // that is under way.
        EXPECT_FALSE(first.isReady() || second.isReady() || third.isReady() || current.isReady());
        release();
        // Awaiting consumes a task, hence the moves; the results are kept to be compared with each
        // other.
        const auto a = await(std::move(first)), b = await(std::move(second)), c = await(std::move(third));
        const auto now = await(std::move(current));
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, c);
        EXPECT_EQ(bool(a), refreshes);
        if (a) {
            EXPECT_EQ(now, *a);
        } else {
            // The waiters are told that there is no account, not that the refresh failed; the
            // reason appears in the log.
            EXPECT_EQ(a.error().kind(), UserAccountManagerError::Case::noCurrentAccount);
        }
        // Four callers and the restore itself lead to a single token request.
        EXPECT_EQ(count(sent(), "POST", kToken), 1u);
    }
}

TEST_F(Restore, OvertakenBySignInOrSignOutItDropsItsOutcome)
{
    using Act = std::function<void(UserAccountManager&)>;
    // Each row pairs an outcome of the held refresh with something the user does meanwhile. Both
    // outcomes matter: a late success must not install Alice, and a late failure must not sign Bob
    // out.
    struct Case {
        const char* name;
        bool refreshSucceeds;
        Act act;
        bool bobSignedIn;  // else nobody
    };
    Act signInBob = [](UserAccountManager& m) { ASSERT_TRUE(await(m.signIn("bob@acme.test", kPassword))); };
    const Case cases[] = {
        {"sign-in, the refresh succeeds", true, signInBob, true},
        {"sign-in, the refresh fails", false, signInBob, true},
        {"sign-out", true, [](UserAccountManager& m) { m.signOut(); }, false},
        {"account deletion", false, [](UserAccountManager& m) { m.deleteAccount(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json tokens = expiredTokens("alice@acme.test");
        if (!c.refreshSucceeds) {
            ASSERT_EQ(refreshWith(tokens["refresh_token"]), 200);
        }
        const UserAccount alice = storeSignedIn("alice@acme.test", tokens);
        sent();  // the manager's request is the next one
        inject({{"route", "POST " + kToken}, {"kind", "hold"}});
        auto m = manager();
        // Without this wait the action could run before the restore had sent its request, and
        // nothing would be overtaken.
        waitForRequest("POST", kToken);
        c.act(*m);
        // The state after the action is the one that must survive, so it is recorded before the
        // held answer is let go.
        const auto before = m->currentAccount();
        release();
        // The comparisons below mean something only once the late answer has been dealt with; made
        // earlier, they would pass whatever the restore did next.
        await(m->waitForRestore());

        EXPECT_EQ(m->currentAccount(), before);
        EXPECT_EQ(bool(before), c.bobSignedIn);
        if (before) {
            EXPECT_EQ(before->email(), "bob@acme.test");
            EXPECT_EQ(Preferences::loggedInUser(kDev), before->sub());
            EXPECT_EQ(apiToken(*m), before->accessToken());
            EXPECT_EQ(store.storedAccount(before->sub())->value(), *before);
        } else {
            EXPECT_EQ(apiToken(*m), "");
        }
        // The overtaken restore wrote nothing back.
        EXPECT_EQ(store.storedAccount(alice.sub())->value(), alice);
        // Removes what was injected for this row, so that the next one starts with its own hold
        // only.
        control({{"op", "inject"}, {"clear", true}});
    }
}
