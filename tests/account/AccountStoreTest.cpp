// The signed-in account record and its keychain store, on the keychain stand-in in a private
// folder: the item's attributes and text, the edge cases of reading, saving and deleting, the
// access-token test, and a second program that shares the item.
#include "AccountTestSupport.h"
#include "account/AccountRefresh.h"
#include "account/KeychainAccountStorage.h"
#include "account/KeychainAppAccount.h"
#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainLocation.h"
#include "platform/security/KeychainSandbox.h"
#include "platform/security/SecItem.h"
#include "security/KeychainPersistence.h"
#include "security/QuivenKeychainAccessGroups.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

// Runs KeychainAccountStorage against a sandboxed keychain and checks its results from outside the
// class as well as through it. The fixture saves accounts through the store, reads the raw items
// back with SecItem queries, and compares captured log lines. Some tests write text beneath the
// store, damage the keychain's files or start a second program, which inherits this process's
// environment through the variable declared here. The keychain folder, access groups and open
// connection are process-wide state, so the order in which a test changes them and then reads
// matters.
extern char** environ;

using namespace quiven;
using namespace quiven::test;
namespace sec = platform::security;

namespace {

// The store member is bound to the official environment; a test that needs another environment
// builds its own KeychainAccountStorage. Expected values are built by hand, so a change to key
// format, service name or JSON layout shows up here.
class AccountStore : public KeychainSandbox {
protected:
    // Every call with the same arguments gives an equal account, which lets tests compare against
    // a fresh account(). The default access token carries no expiry, and the refresh token is
    // always "refresh-1".
    static UserAccount account(std::string orgId = "o1", std::string userId = "u9",
                               std::string access = unsignedToken(std::nullopt))
    {
        return UserAccount(user(std::move(orgId), std::move(userId)), OauthToken{"refresh-1", std::move(access)});
    }

    // Every generic-password item of a service, with attributes and data.
    static std::vector<sec::Dictionary> items(const std::string& service)
    {
        sec::Value all;
        // The synchronizable "any" value matches synced and local items alike, the limit of all
        // makes the result an array, and asking for attributes and data together makes each entry
        // a dictionary holding both.
        const sec::OSStatus status = sec::SecItemCopyMatching(
            {{sec::kSecClass, sec::kSecClassGenericPassword},
             {sec::kSecAttrService, service},
             {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny},
             {sec::kSecMatchLimit, sec::kSecMatchLimitAll},
             {sec::kSecReturnAttributes, true},
             {sec::kSecReturnData, true}},
            &all);
        std::vector<sec::Dictionary> out;
        // A failed query, a missing item included, gives an empty vector, so callers see a wrong
        // size and not the status.
        if (status == sec::errSecSuccess)
            for (const auto& v : *all.asArray())
                out.push_back(*v.asDictionary());
        return out;
    }

    // Takes an item that was queried with its data, as items() does; at() throws when the data is
    // absent.
    static std::string text(const sec::Dictionary& item)
    {
        const auto& bytes = *item.at(sec::kSecValueData).asBytes();
        return std::string(bytes.begin(), bytes.end());
    }

    KeychainAccountStorage store{NetworkEnvironment::official};
    platform::oslog::ScopedCapture capture_;
};

TEST_F(AccountStore, OneItemPerAccountUnderItsKeyAndEnvironment)
{
    EXPECT_EQ(KeychainAppAccount::account(NetworkEnvironment::official).serviceName(), "group.com.quiven.auth");
    EXPECT_EQ(KeychainAppAccount::account(NetworkEnvironment::beta).serviceName(), "group.com.quiven.auth.beta");

    struct Case {
        NetworkEnvironment env;
        const char* orgId;
        const char* userId;
        const char* service;
        const char* attribute;
    };
    // The first two rows share one attribute and differ only in service, so it is the service that
    // separates environments. Empty ids still form a key: "qca_" + "" + "_" + "" + ":account"
    // gives "qca__:account".
    const Case cases[] = {
        {NetworkEnvironment::official, "o1", "u9", "group.com.quiven.auth", "qca_o1_u9:account"},
        {NetworkEnvironment::beta, "o1", "u9", "group.com.quiven.auth.beta", "qca_o1_u9:account"},
        {NetworkEnvironment::official, "", "", "group.com.quiven.auth", "qca__:account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute + std::string(" in ") + c.service);
        // Cleared for each row, because the check below expects exactly one line from this save.
        capture_.clear();
        const UserAccount a = account(c.orgId, c.userId);
        ASSERT_TRUE(KeychainAccountStorage(c.env).save(a));
        std::vector<sec::Dictionary> found;
        // The official service holds two items by the third row, so the count is taken per
        // attribute and not per service.
        for (const auto& item : items(c.service))
            if (*item.at(sec::kSecAttrAccount).asString() == c.attribute)
                found.push_back(item);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(*found[0].at(sec::kSecAttrAccessible).asString(), sec::kSecAttrAccessibleAfterFirstUnlock);
        EXPECT_EQ(accountLines(capture_), std::vector<std::string>{info("Saved account " + a.sub() + " to keychain")});
    }
    // The beta item is the beta store's alone.
    EXPECT_EQ(*KeychainAccountStorage(NetworkEnvironment::beta).storedAccount("qca_o1_u9"), account());
    // Nothing was saved under development, so the read comes back as an error, not as a success
    // with no account.
    EXPECT_FALSE(KeychainAccountStorage(NetworkEnvironment::development).storedAccount("qca_o1_u9"));
}

TEST_F(AccountStore, TheItemHoldsTheAccountAsJSONAndASecondSaveReplacesIt)
{
    UserAccount a = account();
    ASSERT_TRUE(store.save(a));
    // The new pair has a different refresh token and an access token with an expiry, so both
    // halves of the stored pair must change for the checks below to pass.
    a.updateOauthToken({"refresh-2", unsignedToken(4102444800)});
    EXPECT_EQ(a.user, account().user);
    ASSERT_TRUE(store.save(a));

    const auto all = items("group.com.quiven.auth");
    // Still one item after two saves: the second save replaced the first and added none.
    ASSERT_EQ(all.size(), 1u);
    const auto stored = nlohmann::json::parse(text(all[0]));
    // The whole object is compared, so an additional key beside the two tokens would fail too.
    EXPECT_EQ(stored["oauthToken"], (nlohmann::json{{"refreshToken", "refresh-2"}, {"accessToken", a.accessToken()}}));
    for (const char* key : {"email", "consents", "org_id", "user_id", "is_admin", "enabled", "activated"})
        EXPECT_TRUE(stored["user"].contains(key)) << key;
    // user() sets no full name, and an unset one is left out of the JSON instead of being written
    // as null.
    EXPECT_FALSE(stored["user"].contains("full_name"));
    EXPECT_EQ(*store.storedAccount(a.sub()), a);
}

TEST_F(AccountStore, AnEmptyKeyTouchesNoKeychain)
{
    // A store the keychain cannot open: any call that reached it would fail.
    const auto blocked = dir().parent_path() / "not-a-folder";
    // A regular file takes the place of the parent folder, so nothing can be opened or created
    // below it.
    writeFile(blocked, "x");
    sec::setKeychainDirectory((blocked / "keychain").string());

    auto read = store.storedAccount("");
    // Two layers are checked: the outer result says that the read did not fail, the inner optional
    // that there is no account.
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read);
    // Deleting with an empty key counts as success, unlike deleting a key that has no item, which
    // is an error in the next test.
    EXPECT_TRUE(store.deleteAccount(""));
    EXPECT_TRUE(accountLines(capture_).empty());
    // The same store fails as soon as a key reaches the keychain.
    EXPECT_FALSE(store.storedAccount("qca_o1_u9"));
}

TEST_F(AccountStore, FailuresCarryTheirCauseAndLogNothing)
{
    const std::string notFound = "Keychain operation failed: Could not find the requested item in Keychain.";
    auto read = store.storedAccount("qca_o1_u9");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), AccountStorageError::Case::keychainFailure);
    EXPECT_EQ(read.error().localizedDescription(), notFound);
    auto removed = store.deleteAccount("qca_o1_u9");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().localizedDescription(), notFound);

    // The same service the store uses, so text written directly under it is what the store reads
    // next.
    const auto item = KeychainAppAccount::account(NetworkEnvironment::official);
    const std::string good = json::encode(account());
    struct Case {
        const char* name;
        std::string text;
        bool decodes;
    };
    // The last row drops the closing brace of a good encoding and appends another member with a
    // new closing brace, which keeps the JSON well formed. Unknown keys must not stop an account
    // from being read.
    const Case cases[] = {
        {"no oauthToken", R"({"user":)" + nlohmann::json::parse(good)["user"].dump() + "}", false},
        {"no user", R"({"oauthToken":{"refreshToken":"r","accessToken":"a"}})", false},
        {"not JSON", "account", false},
        {"extra keys", good.substr(0, good.size() - 1) + R"(,"extra":{"x":1}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written beneath the store, since save() encodes a real account and could not produce the
        // broken texts.
        ASSERT_TRUE(KeychainPersistence::saveToKeychain(c.text, "qca_o1_u9", item));
        auto decoded = store.storedAccount("qca_o1_u9");
        EXPECT_EQ(bool(decoded), c.decodes);
        if (!decoded) {
            EXPECT_EQ(decoded.error().kind(), AccountStorageError::Case::decodingFailed);
            EXPECT_TRUE(decoded.error().localizedDescription().starts_with("Decoding the stored account failed: "));
        }
    }
    // The loop ends on the row that decodes, so the first row is written again before error() is
    // read; error() may only be called on a failed result.
    auto noToken = [&] {
        KeychainPersistence::saveToKeychain(cases[0].text, "qca_o1_u9", item);
        return store.storedAccount("qca_o1_u9").error().localizedDescription();
    }();
    EXPECT_NE(noToken.find("oauthToken"), std::string::npos) << noToken;

    // Text that JSON cannot carry is refused before the keychain sees it.
    auto bad = account("o2", "u2");
    // The bytes FF and FE occur in no valid UTF-8 text, and the JSON library refuses to write such
    // a string.
    bad.user.email = "\xFF\xFE";
    auto saved = store.save(bad);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), AccountStorageError::Case::encodingFailed);
    EXPECT_FALSE(store.storedAccount("qca_o2_u2"));
    // Covers the whole test: neither the failed calls nor the successful decoding logged an
    // account line.
    EXPECT_TRUE(accountLines(capture_).empty());
}

TEST_F(AccountStore, TheAccessTokenTest)
{
    // One instant serves both to build the tokens and to judge them, so a slow run cannot move a
    // token across its expiry.
    const Date now = DateClock::now();
    // Whole seconds, rounded down. If now is 100.7, this is 100: an expiry of 99 is past and one
    // of 101 is still ahead, whatever the fraction.
    const int64_t seconds = secondsOf(now);
    struct Case {
        const char* name;
        std::string token;
        bool valid;
        const char* line;  // the error line, when invalid
    };
    // Each invalid row fails for one reason. The four-segment token has an expiry a minute ahead,
    // so only its shape can reject it. A token without an expiry counts as valid, and a missing or
    // arbitrary signature does not matter.
    const Case cases[] = {
        {"one segment", "eyJhbGciOiJFUzI1NiJ9", false, "access token is invalid. Creating"},
        {"four segments", unsignedToken(seconds + 60) + ".more", false, "access token is invalid. Creating"},
        {"claims that are not JSON", segment({{"typ", "JWT"}, {"alg", "ES256"}}) + ".bm90IGpzb24", false,
         "access token is invalid. Creating"},
        {"two segments without exp", unsignedToken(std::nullopt, false), true, nullptr},
        {"exp one second past", unsignedToken(seconds - 1), false, "access token has expired. Creating"},
        {"exp in the future, any signature", unsignedToken(seconds + 1), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.clear();
        EXPECT_EQ(account("o1", "u9", c.token).hasValidAccessToken(now), c.valid);
        const auto lines = accountLines(capture_);
        if (c.valid)
            EXPECT_TRUE(lines.empty());
        else
            EXPECT_EQ(lines, std::vector<std::string>{error(c.line)});
        // The token's text must not reach the log, even in the lines that reject it.
        for (const auto& line : lines)
            EXPECT_EQ(line.find(c.token), std::string::npos);
    }
}

// A program configured as the telemetry agent is: the shared cloud group first among its
// access groups.
int runAgent(std::vector<std::string> args)
{
    // The program's path becomes argv[0], as a started program expects.
    args.insert(args.begin(), test::requiredEnv("ACCOUNT_AGENT"));
    // These pointers lead into the strings of args, which must not be changed or resized until the
    // spawn has returned.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number directly, so anything but 0 means that no child was
    // started and there is nothing to wait for.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status lies between 0 and 255, so -1 cannot be mistaken for the agent's own answer;
    // it marks a failed start or a death by signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AccountStore, TheTelemetryAgentSharesTheItemThroughTheCloudGroup)
{
    // The save names no group itself; with the cloud group first in the list, the item lands
    // there, as the attribute check below confirms.
    sec::setAccessGroups({QuivenKeychainAccessGroups::cloud(), QuivenKeychainAccessGroups::devices(),
                          QuivenKeychainAccessGroups::passkeys()});
    ASSERT_TRUE(store.save(account()));
    sec::setAccessGroups({});
    const auto all = items("group.com.quiven.auth");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(*all[0].at(sec::kSecAttrAccessGroup).asString(), QuivenKeychainAccessGroups::cloud());

    EXPECT_EQ(runAgent({"check", "qca_o1_u9", "refresh-1"}), 0);
    // The agent renews the pair and saves the account back; the application reads the new one.
    EXPECT_EQ(runAgent({"renew", "qca_o1_u9", "refresh-2"}), 0);
    EXPECT_EQ(store.storedAccount("qca_o1_u9")->value().refreshToken(), "refresh-2");
    // The agent's save replaced the shared item; a second one would mean that the two programs
    // write to different places.
    EXPECT_EQ(items("group.com.quiven.auth").size(), 1u);
    // Exit status 1 is the agent's own refusal of an unknown key, distinct from the -1 of a
    // program that never ran.
    EXPECT_EQ(runAgent({"check", "qca_nobody_here", "refresh-1"}), 1);
}

}  // namespace

namespace {

// A keychain that cannot be read says so; only a missing item is "not found".
TEST_F(AccountStore, ADamagedKeychainIsReportedAsDamagedNotAsAMissingItem)
{
    ASSERT_TRUE(store.save(account()));
    const struct Row {
        const char* name;
        std::filesystem::path file;
        std::string text;
    } rows[] = {
        {"a damaged database", databasePath(), "The keychain database is damaged or is not a keychain."},
        {"a damaged key file", keyPath(), "The keychain key file is missing, damaged or does not match"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Closed before the file is touched, so that the next read opens the damaged file instead
        // of going on with an open connection.
        sec::closeKeychainConnection();
        std::ifstream in(row.file, std::ios::binary);
        const std::string kept(std::istreambuf_iterator<char>(in), {});
        in.close();
        // Truncates and overwrites the file with 4096 equal bytes, so it still exists and is not
        // empty but has no usable content.
        std::ofstream(row.file, std::ios::binary | std::ios::trunc) << std::string(4096, '\x5a');
        auto read = store.storedAccount("qca_o1_u9");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), AccountStorageError::Case::keychainFailure);
        EXPECT_NE(read.error().localizedDescription().find(row.text), std::string::npos)
            << read.error().localizedDescription();
        // Closed again before the repair, for the same reason. The original bytes also give the
        // next row an intact keychain to damage.
        sec::closeKeychainConnection();
        std::ofstream(row.file, std::ios::binary | std::ios::trunc) << kept;
        EXPECT_TRUE(store.storedAccount("qca_o1_u9")) << "the repaired keychain reads again";
    }
}

}  // namespace

TEST_F(AccountStore, ARefreshReadsTheStoreAgainAndTakesAnotherProgramsTokensOrItsRefreshToken)
{
    // An expiry of 1000 seconds after the epoch is long past.
    const UserAccount expired = account("o1", "u9", unsignedToken(1000));
    // A copy keeps the same user and so the same key; only the token pair differs.
    UserAccount theirs = expired;
    theirs.updateOauthToken({"refresh-theirs", unsignedToken(4102444800)});
    // These stand in for the caller's judgement of whether a stored account is current, which lets
    // the test choose the outcome without a clock.
    const auto never = [](const UserAccount&) { return false; };
    const auto always = [](const UserAccount&) { return true; };

    // Nothing stored: the expired account's own refresh token.
    auto again = AccountRefresh::reread(store, expired.sub(), expired, always);
    // Holds for a failed read and for a read that found no account.
    EXPECT_FALSE(again.stored && *again.stored);
    EXPECT_FALSE(again.refreshed);
    EXPECT_EQ(again.refreshToken, "refresh-1");

    // Stored by another program: taken when the caller finds it current, else its refresh token.
    ASSERT_TRUE(store.save(theirs));
    again = AccountRefresh::reread(store, expired.sub(), expired, always);
    EXPECT_EQ(again.refreshed, theirs);
    again = AccountRefresh::reread(store, expired.sub(), expired, never);
    EXPECT_FALSE(again.refreshed);
    EXPECT_EQ(again.refreshToken, "refresh-theirs");

    // The lock's failure is said, and the refresh goes on without it.
    std::vector<std::string> lines;
    const auto log = [&](const std::string& line) { lines.push_back(line); };
    // A lock that was acquired adds no line, so the single line expected below comes from the
    // failure alone.
    EXPECT_TRUE(AccountRefresh::held(sec::KeychainLock::acquire(AccountRefresh::lockName), log));
    EXPECT_FALSE(AccountRefresh::held(std::unexpected(std::string("no folder")), log));
    EXPECT_EQ(lines, std::vector<std::string>{"Refreshing without the keychain's refresh lock: no folder"});
}
