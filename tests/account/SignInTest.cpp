// Signing in and out, refreshing, enrolling and the beta environment against the mock cloud;
// what the service never answers (neither a reply nor an error, both at once) through a
// sign-in client that answers as told.
#include "ManagerTest.h"

#include "account/TokenAnswerAwaiter.h"

#include "cloud/api/CloudFailureText.h"
#include "foundation/preferences/Preferences.h"
#include "platform/security/KeychainLocation.h"

#include <atomic>
#include <chrono>
#include <variant>

using Json = nlohmann::json;
using namespace quiven;
using namespace quiven::test;

namespace {

// The service's own error name when the failure carries one, else the failure's code.
std::string nameOf(const CloudFailure<AccountAPIError>& f)
{
    // get_if gives null when the failure holds another alternative, and the general code is used
    // then.
    const auto* named = std::get_if<AccountAPIError>(&f);
    return named ? std::string(named->rawValue()) : cloudFailureCode(f);
}

std::string nameOf(const UserAccountManager::SignInFailure& failure)
{
    // std::visit needs an overload for each alternative of the failure, so a new alternative does
    // not compile until it is handled here and in textOf.
    struct Visitor {
        std::string operator()(const AuthAPIFailure& f) const
        {
            const auto* named = std::get_if<AuthAPIError>(&f);
            return named ? std::string(named->rawValue()) : std::string(std::get<CloudAPIError>(f).code());
        }
        // Calls the overload above for account API failures, which therefore has to be declared
        // first.
        std::string operator()(const CloudFailure<AccountAPIError>& f) const { return nameOf(f); }
        std::string operator()(const UserAccountManagerError& e) const { return std::string(e.code()); }
    };
    return std::visit(Visitor{}, failure);
}

// Gives the readable text where nameOf gives the short name. The tests use it for the expected log
// lines and for the message of a failed assertion.
std::string textOf(const UserAccountManager::SignInFailure& failure)
{
    struct Visitor {
        std::string operator()(const AuthAPIFailure& f) const { return localizedDescription(f); }
        std::string operator()(const CloudFailure<AccountAPIError>& f) const { return cloudFailureText(f); }
        std::string operator()(const UserAccountManagerError& e) const { return e.localizedDescription(); }
    };
    return std::visit(Visitor{}, failure);
}

// A sign-in client that answers every request with what the test chose, at once.
class AnsweringClient : public AuthAPIClient {
public:
    AnsweringClient() : AuthAPIClient(kDev) {}
    // Left at their defaults, the answers hold neither a reply nor a failure, which is one of the
    // cases under test. They have to be set before a manager can ask for them.
    TokenAnswer refreshAnswer, authorizeAnswer;
    // Mutable because the overridden methods are const and still have to count their calls.
    mutable int refreshes = 0, authorizations = 0;

    // The completion runs before this method returns, so the caller gets its answer while it is
    // still making the request. Reply and failure are passed on as they are, even when both or
    // neither are set.
    void tokenFromRefresh(const std::string&, TokenCompletion completion) const override
    {
        ++refreshes;
        completion(refreshAnswer.reply, refreshAnswer.failure);
    }
    void authorizeUser(const std::string&, const std::string&, TokenCompletion completion) const override
    {
        ++authorizations;
        completion(authorizeAnswer.reply, authorizeAnswer.failure);
    }
};

// Passing no refresh token builds the incomplete reply that has to be treated as a missing token.
AuthAPIAuthorizeResponse replyWith(std::string access, std::optional<std::string> refresh)
{
    AuthAPIAuthorizeResponse r;
    r.accessToken = std::move(access);
    r.refreshToken = std::move(refresh);
    r.tokenType = "Bearer";
    return r;
}

// Taken from the error itself, so the expected lines follow its wording.
const std::string kMissingToken = AuthAPIError(AuthAPIError::Case::missingToken).localizedDescription();

}  // namespace

class SignIn : public ManagerTest {
protected:
    // Gives a manager with the account already signed in. The restore is awaited first so that the
    // sign-in does not overtake it. The check is EXPECT because a fatal assertion cannot be used
    // in a function that returns a value; after a failed sign-in the test therefore goes on, with
    // no current account to dereference. The message is evaluated only on failure, so the error is
    // not read from a successful result.
    std::shared_ptr<UserAccountManager> signedIn(const std::string& email, UserAccountManager::Options options = {})
    {
        auto m = manager(std::move(options));
        await(m->waitForRestore());
        auto account = await(m->signIn(email, kPassword));
        EXPECT_TRUE(account) << textOf(account.error());
        return m;
    }
};

TEST_F(SignIn, StoresTheAccountAndMakesItCurrent)
{
    auto m = manager();
    await(m->waitForRestore());
    auto bob = await(m->signIn("bob@acme.test", kPassword));
    ASSERT_TRUE(bob) << textOf(bob.error());
    EXPECT_EQ(bob->email(), "bob@acme.test");
    // The subject joins a prefix, the organisation and the user. It serves both as the key of the
    // keychain item and as the value of the preference.
    EXPECT_EQ(bob->sub(), std::string("qca_") + kOrg + "_" + kBob);
    EXPECT_FALSE(bob->isAdmin());
    EXPECT_EQ(m->currentAccount(), *bob);
    EXPECT_TRUE(m->isLoggedIn());
    EXPECT_EQ(Preferences::loggedInUser(kDev), bob->sub());
    EXPECT_EQ(store.storedAccount(bob->sub())->value(), *bob);
    EXPECT_EQ(apiToken(*m), bob->accessToken());

    // Both rows try to sign Alice in while Bob is current. The first fails on the password, the
    // second only when her user record is fetched, and neither may disturb Bob's session.
    struct Case {
        const char* name;
        std::string password;
        Json fault;  // a switch, or null
        const char* code;
        const char* line;  // the manager's line, if any
    };
    const Case cases[] = {
        {"a wrong password", "Wr0ng-password!", nullptr, "InvalidQuivenCloudAccount", "Authorize user failed: "},
        {"a refused user record", kPassword,
         {{"route", "GET /account/v2/qca/user/*"}, {"kind", "status"}, {"status", 403}, {"error_class", "UserAccessNotAllowedError"}},
         "UserAccessNotAllowedError", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null switch means that the mock behaves normally and the password alone causes the
        // failure.
        if (!c.fault.is_null())
            inject(c.fault);
        capture.clear();
        auto failed = await(m->signIn("alice@acme.test", c.password));
        ASSERT_FALSE(failed);
        EXPECT_EQ(nameOf(failed.error()), c.code);
        EXPECT_EQ(m->currentAccount(), *bob);
        EXPECT_EQ(apiToken(*m), bob->accessToken());
        EXPECT_EQ(Preferences::loggedInUser(kDev), bob->sub());
        const auto lines = accountLines(capture);
        // A null line means that the manager must log nothing, as with the refused user record, so
        // the two branches keep "one line" and "no line" apart.
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], error(c.line + textOf(failed.error())));
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(SignIn, AnAccountThatCannotBeStoredFailsTheSignInAndChangesNothing)
{
    auto m = signedIn("bob@acme.test");
    const UserAccount bob = *m->currentAccount();
    // A keychain that refuses every write.
    const auto blocked = dir().parent_path() / "blocked";
    // A regular file now stands where a directory would be needed, so nothing can be created
    // beneath it.
    writeFile(blocked, "x");
    // Redirected only after Bob has signed in, since his own item had to be written first.
    platform::security::setKeychainDirectory((blocked / "keychain").string());
    capture.clear();

    auto alice = await(m->signIn("alice@acme.test", kPassword));
    ASSERT_FALSE(alice);
    // The service accepted the sign-in, so the failure has to be the manager's own error and not
    // one of the two service alternatives.
    const auto* failure = std::get_if<UserAccountManagerError>(&alice.error());
    ASSERT_TRUE(failure) << textOf(alice.error());
    EXPECT_EQ(failure->kind(), UserAccountManagerError::Case::storageFailure);
    const std::string text =
        "Unable to persist the account: Keychain operation failed: Could not save the requested item in Keychain.";
    EXPECT_EQ(failure->localizedDescription(), text);
    EXPECT_EQ(accountLines(capture), std::vector<std::string>{error("Unable to persist new account: " + text)});
    // The new account may become current only once it is stored. If the manager switched first,
    // Alice would be in use here with nothing on disk to restore her from.
    EXPECT_EQ(m->currentAccount(), bob);
    EXPECT_TRUE(m->isLoggedIn());
    EXPECT_EQ(Preferences::loggedInUser(kDev), bob.sub());
    EXPECT_EQ(apiToken(*m), bob.accessToken());
}

TEST_F(SignIn, SigningOutDeletesTheItemAndWithNobodySignedInChangesNothing)
{
    auto m = signedIn("bob@acme.test");
    const UserAccount bob = *m->currentAccount();
    capture.clear();
    m->signOut();
    EXPECT_FALSE(m->currentAccount());
    EXPECT_EQ(apiToken(*m), "");
    EXPECT_EQ(Preferences::loggedInUser(kDev), std::nullopt);
    // Signing out removes the item as well as the preference, unlike a failed refresh, which
    // leaves the item in place.
    EXPECT_FALSE(store.storedAccount(bob.sub()));
    EXPECT_EQ(accountLines(capture), std::vector<std::string>{info("Deleted account " + bob.sub() + " from keychain")});

    // Nobody signed in: an item and a preference left from earlier stay.
    const UserAccount left = storeSignedIn("alice@acme.test", {{"refresh_token", "r"}, {"access_token", "a"}});
    capture.clear();
    // Both calls are tried because either could reach for the key in the preference. With no
    // current account they must not act on it, or Alice's item would be deleted.
    m->deleteAccount();
    m->signOut();
    EXPECT_EQ(Preferences::loggedInUser(kDev), left.sub());
    EXPECT_EQ(store.storedAccount(left.sub())->value(), left);
    EXPECT_TRUE(accountLines(capture).empty());

    // An item gone behind the manager's back: the failure is logged and the user still signed out.
    ASSERT_TRUE(await(m->signIn("bob@acme.test", kPassword)));
    // Deleted through the store directly, so the manager still believes the item exists and its
    // own deletion fails.
    ASSERT_TRUE(store.deleteAccount(bob.sub()));
    capture.clear();
    m->deleteAccount();
    EXPECT_EQ(accountLines(capture),
              std::vector<std::string>{error("Deleting stored account failed: Keychain operation failed: Could not "
                                             "find the requested item in Keychain.")});
    EXPECT_FALSE(m->currentAccount());
    EXPECT_EQ(Preferences::loggedInUser(kDev), std::nullopt);
}

TEST_F(SignIn, ConcurrentRefreshesOfOneExpiredTokenShareOneRequest)
{
    // The manager's clock is real time plus this offset, so a test can let a token expire without
    // waiting. The lambda shares ownership, which keeps the offset alive for as long as the
    // manager holds the clock.
    auto offset = std::make_shared<std::atomic<int64_t>>(0);
    auto m = signedIn("bob@acme.test", {.clock = [offset] { return DateClock::now() + std::chrono::seconds(offset->load()); }});
    const UserAccount bob = *m->currentAccount();
    offset->store(3601);  // the access token has run out, as far as the manager can tell
    sent();
    capture.clear();
    std::vector<QCoro::Task<UserAccountManager::AccountResult>> calls;
    // The calls are all started before the first is awaited. Awaiting each inside this loop would
    // run them one after another, and there would be nothing to share.
    for (int i = 0; i < 4; ++i)
        calls.push_back(m->refreshAccountIfNeeded());
    std::vector<UserAccountManager::AccountResult> results;
    for (auto& call : calls)
        results.push_back(await(std::move(call)));
    // Back to real time before the last check. The mock issues tokens by its own clock, so with
    // the offset still in place the new token would look expired as well and cause another
    // request.
    offset->store(0);
    for (const auto& r : results) {
        ASSERT_TRUE(r) << r.error().localizedDescription();
        // Each caller gets the same account, so none is left holding the refresh token that was
        // used up.
        EXPECT_EQ(*r, results[0]);
    }
    EXPECT_NE(results[0]->refreshToken(), bob.refreshToken());
    EXPECT_EQ(count(sent(), "POST", kToken), 1u);
    EXPECT_EQ(m->currentAccount(), *results[0]);
    EXPECT_EQ(store.storedAccount(bob.sub())->value(), *results[0]);
    EXPECT_EQ(apiToken(*m), results[0]->accessToken());
    const auto lines = accountLines(capture);
    // Counting the line shows that the refresh was begun once, which the request count alone shows
    // only from the service's side.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), error("Refreshing access token for " + bob.sub())), 1);
    // And the refreshed account now serves without a request.
    EXPECT_TRUE(await(m->refreshAccountIfNeeded()));
    EXPECT_TRUE(sent().empty());
}

TEST_F(SignIn, ARefreshOvertakenBySignOutBringsNothingBack)
{
    auto offset = std::make_shared<std::atomic<int64_t>>(0);
    auto m = signedIn("bob@acme.test", {.clock = [offset] { return DateClock::now() + std::chrono::seconds(offset->load()); }});
    const UserAccount bob = *m->currentAccount();
    offset->store(3601);
    sent();
    // Keeps the refresh unanswered, so that the sign-out falls between the request and its reply.
    inject({{"route", "POST " + kToken}, {"kind", "hold"}});
    auto first = m->refreshAccountIfNeeded();
    // Joins the refresh already running through the other entry point, so both kinds of caller are
    // covered.
    auto joined = m->authorizedAccount();
    waitForRequest("POST", kToken);
    m->signOut();
    release();
    const auto a = await(std::move(first)), b = await(std::move(joined));
    offset->store(0);
    for (const auto& r : {a, b}) {
        ASSERT_FALSE(r);
        // The held refresh itself would succeed, but there is no longer an account for it. Both
        // callers learn that instead of receiving the new tokens.
        EXPECT_EQ(r.error().kind(), UserAccountManagerError::Case::noCurrentAccount);
    }
    EXPECT_FALSE(m->currentAccount());
    // The sign-out deleted the item, and saving the late reply would have created it again.
    EXPECT_FALSE(store.storedAccount(bob.sub()));
    EXPECT_EQ(Preferences::loggedInUser(kDev), std::nullopt);
    EXPECT_EQ(apiToken(*m), "");
}

TEST_F(SignIn, AFailedRefreshSignsOutAndKeepsTheItem)
{
    auto offset = std::make_shared<std::atomic<int64_t>>(0);
    auto m = signedIn("bob@acme.test", {.clock = [offset] { return DateClock::now() + std::chrono::seconds(offset->load()); }});
    const UserAccount bob = *m->currentAccount();
    // Uses up Bob's refresh token outside the manager, which still holds the old pair and will be
    // refused when it tries.
    ASSERT_EQ(refreshWith(bob.refreshToken()), 200);  // the telemetry agent renewed the pair first
    offset->store(3601);
    auto refreshed = await(m->authorizedAccount());
    offset->store(0);
    ASSERT_FALSE(refreshed);
    // Here the caller is told that the refresh failed, while callers waiting on a failed restore
    // get noCurrentAccount.
    EXPECT_EQ(refreshed.error().kind(), UserAccountManagerError::Case::tokenRefreshFailed);
    EXPECT_EQ(refreshed.error().localizedDescription(), "Refreshing the access token failed: Refresh token is invalid.");
    // The item keeps the old pair; only the session and the preference are given up.
    expectSignedOutKeeping(*m, bob);
}

TEST_F(SignIn, EnrolmentMakesAnOrganisationAndLeavesTheManagerAsItWas)
{
    for (bool signedInBefore : {false, true}) {
        SCOPED_TRACE(signedInBefore ? "signed in" : "signed out");
        auto m = signedInBefore ? signedIn("bob@acme.test") : manager();
        await(m->waitForRestore());
        const auto before = m->currentAccount();
        const auto pref = Preferences::loggedInUser(kDev);
        const std::string token = apiToken(*m);
        m->api().client().updateAccessToken(token);
        // The mock keeps its users between the two rounds, so each needs an address of its own; a
        // repeated one would fail the first enrolment as already existing.
        const std::string email = signedInBefore ? "dana@newco.test" : "erin@newco.test";
        ConsentsDTO consents;
        consents.servicesAgreement = true;
        // Run twice with the same arguments. The first call creates the user, so the second must
        // fail because the user exists.
        auto enrol = [&] {
            return await(m->enrollOrganization(email, "N3w-password!", consents, "Newco " + email,
                                               ContactNameDTO{"Dana", "Doe"}, std::nullopt, "en", std::nullopt,
                                               std::nullopt, std::nullopt));
        };
        auto enrolled = enrol();
        ASSERT_TRUE(enrolled) << cloudFailureText(enrolled.error());
        const Json state = control({{"op", "state"}});
        // Stays true once a user with both the address and the admin flag is found; the two must
        // belong to the same entry.
        bool admin = false;
        for (const auto& u : state["users"])
            admin |= u["email"] == email && u["is_admin"] == true;
        EXPECT_TRUE(admin) << state["users"].dump();

        capture.clear();
        auto again = enrol();
        ASSERT_FALSE(again);
        EXPECT_EQ(nameOf(again.error()), "UserAlreadyExistsError");
        EXPECT_EQ(accountLines(capture), std::vector<std::string>{error("Enrollment failed: " + cloudFailureText(again.error()))});
        // Checked after one successful and one failed enrolment, so neither may sign the new user
        // in or replace the token in use.
        EXPECT_EQ(m->currentAccount(), before);
        EXPECT_EQ(Preferences::loggedInUser(kDev), pref);
        EXPECT_EQ(apiToken(*m), token);
    }
}

TEST_F(SignIn, ABetaManagerTouchesOnlyTheBetaPreferenceAndItems)
{
    constexpr auto kBeta = NetworkEnvironment::beta;
    // Stored under the official environment beforehand, so that a beta manager reading or clearing
    // the wrong preference would show up.
    const UserAccount official = storeSignedIn("alice@acme.test", {{"refresh_token", "r"}, {"access_token", "a"}},
                                               NetworkEnvironment::official);
    auto m = signedIn("bob@acme.test", {.env = kBeta});
    const UserAccount bob = *m->currentAccount();
    EXPECT_EQ(Preferences::loggedInUser(kBeta), bob.sub());
    EXPECT_EQ(KeychainAccountStorage(kBeta).storedAccount(bob.sub())->value(), bob);
    // Looks for Bob's subject in the other environments, since an item saved under the wrong one
    // would not be noticed by the beta check above.
    for (auto other : {NetworkEnvironment::official, NetworkEnvironment::development, NetworkEnvironment::internal})
        EXPECT_FALSE(KeychainAccountStorage(other).storedAccount(bob.sub()));
    EXPECT_EQ(Preferences::loggedInUser(NetworkEnvironment::official), official.sub());
    EXPECT_EQ(Preferences::loggedInUser(kDev), std::nullopt);

    // A later beta manager restores it; signing out there leaves the official account alone.
    auto later = manager({.env = kBeta});
    EXPECT_EQ(await(later->getCurrentAccount()), bob);
    // This runs on the second manager, whose account came from storage, so a restored account is
    // also tied to its own environment when it is removed.
    later->signOut();
    EXPECT_EQ(Preferences::loggedInUser(kBeta), std::nullopt);
    EXPECT_EQ(Preferences::loggedInUser(NetworkEnvironment::official), official.sub());
    EXPECT_EQ(KeychainAccountStorage(NetworkEnvironment::official).storedAccount(official.sub())->value(), official);
}

TEST_F(SignIn, AnswersTheServiceNeverGives)
{
    const Date now = DateClock::now();
    // The expiry is written into the token itself: this one ends an hour from now, the next ended
    // a minute ago.
    const std::string fresh = unsignedToken(secondsOf(now) + 3600);
    const std::string stale = unsignedToken(secondsOf(now) - 60);
    const AuthAPIFailure someError = CloudAPIError::noResponse("no answer");

    // Refresh at restore: neither a reply nor an error fails; both tokens with an error succeed.
    struct RefreshCase {
        const char* name;
        TokenAnswer answer;
        bool restored;
        // Only the end of the log is compared, so a row lists just the lines that tell the
        // outcomes apart.
        std::vector<std::string> lastLines;
    };
    // The stale access token forces the restore to ask for a refresh; with a valid one the client
    // would not be called.
    const UserAccount storedTemplate(userOf("bob@acme.test"), OauthToken{"refresh-0", stale});
    const std::vector<std::string> missing = {
        error("Failed to refresh token: missing token response"),
        error("Restoring account failed: Refreshing the access token failed: " + kMissingToken)};
    // An access token without a refresh token counts as no answer, so the first two rows share
    // their lines. In the third, both tokens are there and the accompanying error is ignored.
    const RefreshCase refreshes[] = {
        {"neither", {}, false, missing},
        {"only an access token", {replyWith(fresh, std::nullopt), std::nullopt}, false, missing},
        {"both tokens and an error", {replyWith(fresh, "refresh-1"), someError}, true,
         {info("Saved account " + storedTemplate.sub() + " to keychain")}},
    };
    for (const auto& c : refreshes) {
        SCOPED_TRACE(c.name);
        // Saved anew in each round, so every case starts from "refresh-0" and with the preference
        // set, whatever the round before left behind.
        ASSERT_TRUE(store.save(storedTemplate));
        Preferences::setLoggedInUser(storedTemplate.sub(), kDev);
        auto client = std::make_shared<AnsweringClient>();
        // Set before the manager is created, because its restore asks the client without further
        // prompting.
        client->refreshAnswer = c.answer;
        capture.clear();
        auto m = manager({.authClient = client});
        EXPECT_EQ(await(m->isLoggedInAfterRestore()), c.restored);
        // A missing token is not a reason to try again: one request, then the outcome.
        EXPECT_EQ(client->refreshes, 1);
        auto lines = accountLines(capture);
        // Guards the next line, where a log shorter than expected would put the iterator before
        // its beginning.
        ASSERT_GE(lines.size(), c.lastLines.size());
        // Keeps the tail only. With three lines logged and two expected, the first one is removed.
        lines.erase(lines.begin(), lines.end() - c.lastLines.size());
        EXPECT_EQ(lines, c.lastLines);
        EXPECT_EQ(Preferences::loggedInUser(kDev), c.restored ? std::optional(storedTemplate.sub()) : std::nullopt);
        // The item stays in either case; after success it holds the new pair.
        EXPECT_EQ(store.storedAccount(storedTemplate.sub())->value().refreshToken(), c.restored ? "refresh-1" : "refresh-0");
    }

    // Authorisation: an error fails even beside both tokens; neither fails as missing token.
    struct AuthorizeCase {
        const char* name;
        TokenAnswer answer;
        std::string line;
    };
    // The rule is the reverse of that for a refresh: here the error decides even though the reply
    // is complete, and its text goes into the log line.
    const AuthorizeCase authorizations[] = {
        {"both tokens and an error", {replyWith(fresh, "refresh-1"), someError},
         "Authorize user failed: " + localizedDescription(someError)},
        {"neither", {}, "Authorize user failed: missing token information"},
    };
    for (const auto& c : authorizations) {
        SCOPED_TRACE(c.name);
        // The last refresh case left the preference set. Without clearing it, this manager would
        // restore that account, and the checks for a signed-out state would fail.
        Preferences::setLoggedInUser(std::nullopt, kDev);
        auto client = std::make_shared<AnsweringClient>();
        client->authorizeAnswer = c.answer;
        auto m = manager({.authClient = client});
        await(m->waitForRestore());
        // Cleared after the restore, so that only the lines of the sign-in are compared.
        capture.clear();
        auto signedIn = await(m->signIn("bob@acme.test", kPassword));
        ASSERT_FALSE(signedIn);
        EXPECT_EQ(accountLines(capture), std::vector<std::string>{error(c.line)});
        // With no failure in the answer the manager has to supply an error itself, and its text
        // differs from the shorter log line.
        if (!c.answer.failure) {
            EXPECT_EQ(textOf(signedIn.error()), kMissingToken);
        }
        EXPECT_FALSE(m->currentAccount());
        EXPECT_EQ(apiToken(*m), "");
    }
}
