/*
 * Checks how keychain migrations run, against a sandboxed keychain and temporary preferences. A
 * step pairs a version with a function that returns success; the runner compares the steps'
 * versions with the one kept in Preferences and moves that one forward as steps succeed. Made-up
 * steps pin down order, stopping and log lines, the real version 1 step is then run on stored
 * items, and the last test watches which files the process holds open. The stored version decides
 * what runs, so the fixture clears it around each test.
 */
#include "apps/status/KeychainMigration.h"

#include "foundation/preferences/Preferences.h"
#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainLocation.h"
#include "platform/security/KeychainSandbox.h"
#include "platform/security/SecItem.h"
#include "security/Keychain.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "security/QuivenKeychainAccessGroups.h"
#include "security/QuivenKeychainServices.h"
#include "support/TemporaryDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace quiven;
using quiven::status::KeychainMigration;

namespace {

class KeychainMigrations : public KeychainSandbox {
protected:
    void SetUp() override
    {
        KeychainSandbox::SetUp();
        test::useTemporaryDefaults("qv-status-keychain");
        // No stored version means that nothing has migrated yet. It is cleared after the switch to
        // temporary defaults, so the write lands there.
        Preferences::quivenKeychainVersion().setWrappedValue(std::nullopt);
    }
    void TearDown() override
    {
        Preferences::quivenKeychainVersion().setWrappedValue(std::nullopt);
        KeychainSandbox::TearDown();
    }
    static std::optional<int64_t> storedVersion() { return Preferences::quivenKeychainVersion().wrappedValue(); }

    Keychain devices{QuivenKeychainServices::devices, QuivenKeychainAccessGroups::devices()};
};

}  // namespace

// A failed step ends the run and leaves the version at the last success: with nothing stored and
// results true, false, true, steps 1 and 2 run, 1 is stored and step 3 is never called. A stored 5
// is above all three steps, so none runs and it is not lowered to 3.
TEST_F(KeychainMigrations, StepsAboveTheStoredVersionRunInOrderUntilOneFails)
{
    struct Case {
        std::optional<int64_t> stored;
        std::vector<bool> results;  // of the steps of versions 1, 2, 3
        std::vector<int64_t> ran;
        std::optional<int64_t> after;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {true, true, true}, {1, 2, 3}, 3,
         {"keychain migration to version 1 succeeded", "keychain migration to version 2 succeeded",
          "keychain migration to version 3 succeeded"}},
        {1, {true, true, true}, {2, 3}, 3,
         {"keychain migration to version 2 succeeded", "keychain migration to version 3 succeeded"}},
        {std::nullopt, {true, false, true}, {1, 2}, 1,
         {"keychain migration to version 1 succeeded", "keychain migration to version 2 failed"}},
        {std::nullopt, {false, true, true}, {1}, std::nullopt, {"keychain migration to version 1 failed"}},
        {5, {true, true, true}, {}, 5, {}},
        {3, {false, false, false}, {}, 3, {}},
    };
    for (const Case& c : cases) {
        // In the trace, -1 stands for no stored version.
        SCOPED_TRACE(testing::Message() << "stored " << c.stored.value_or(-1) << " results " << c.results[0]
                                        << c.results[1] << c.results[2]);
        Preferences::quivenKeychainVersion().setWrappedValue(c.stored);
        std::vector<int64_t> ran;
        std::vector<KeychainMigration> steps;
        // Versions count from 1 and results from 0, hence v - 1. Each step copies its result but
        // refers to the shared list, which therefore has to outlive the run.
        for (int64_t v = 1; v <= 3; ++v)
            steps.push_back({v, [&ran, v, ok = c.results[v - 1]] {
                                 ran.push_back(v);
                                 return ok;
                             }});
        platform::oslog::ScopedCapture capture;
        status::runKeychainMigrations(steps);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(storedVersion(), c.after);
        std::vector<std::string> lines;
        // Other code may log during the run, so only lines with the migration prefix are compared,
        // in order.
        for (const auto& record : capture.records())
            if (record.message.starts_with("keychain migration"))
                lines.push_back(record.message);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(KeychainMigrations, TheFirstVersionMakesStoredPasswordsAndKeysSynchronised)
{
    // The second and third arguments form the account name, here "g1:password". The fourth is left
    // empty, so the item does not start out synchronised.
    ASSERT_TRUE(devices.setItem("pw", "g1", "password", std::nullopt, std::nullopt));
    ASSERT_TRUE(devices.setItem("key", "g1", "container_key", std::nullopt, std::nullopt));
    platform::oslog::ScopedCapture capture;
    status::runKeychainMigrations(status::currentKeychainMigrations());
    EXPECT_EQ(storedVersion(), 1);
    EXPECT_TRUE(capture.contains("keychain migration to version 1 succeeded"));
    for (const char* account : {"g1:password", "g1:container_key"}) {
        auto all = devices.getAllItems();
        ASSERT_TRUE(all);
        bool found = false;
        // The loop does not stop at the first match, so an unsynchronised copy left beside the
        // migrated one would fail the test.
        for (const auto& item : *all)
            if (*item.at(platform::security::kSecAttrAccount).asString() == account) {
                found = true;
                EXPECT_TRUE(*item.at(platform::security::kSecAttrSynchronizable).asBool()) << account;
            }
        EXPECT_TRUE(found) << account;
    }
    // Migrating must keep the values readable through the ordinary lookup, not just change the
    // attribute.
    EXPECT_EQ(KeychainPersistence::getFromKeychain("g1", KeychainItem::password).value(), "pw");
    EXPECT_EQ(KeychainPersistence::getFromKeychain("g1", KeychainItem::containerKey).value(), "key");

    // Once stored, the version keeps the step from running again.
    capture.clear();
    status::runKeychainMigrations(status::currentKeychainMigrations());
    EXPECT_FALSE(capture.contains("keychain migration"));
}

TEST_F(KeychainMigrations, AnEmptyKeychainStillReachesTheFirstVersion)
{
    // Having nothing to migrate counts as success; otherwise a new user's version would never
    // advance.
    EXPECT_TRUE(status::keychainMigrationV1());
    status::runKeychainMigrations(status::currentKeychainMigrations());
    EXPECT_EQ(storedVersion(), 1);
}

TEST_F(KeychainMigrations, AFailedPasswordMigrationStillMigratesTheKeysAndIsRetried)
{
    // A password item that collides with an existing synchronised copy cannot migrate.
    ASSERT_TRUE(devices.setItem("x", "u:p", "password", std::nullopt, std::nullopt));
    // Both items have the account "u:p:password" and differ only in being synchronised, so
    // converting the first would duplicate the second.
    ASSERT_TRUE(devices.setItem("x", "u:p", "password", true, std::nullopt));
    ASSERT_TRUE(devices.setItem("key", "g1", "container_key", std::nullopt, std::nullopt));
    platform::oslog::ScopedCapture capture;
    status::runKeychainMigrations(status::currentKeychainMigrations());
    // The version stays unset although the key may already be converted, so a retry has to cope
    // with items that an earlier attempt migrated.
    EXPECT_EQ(storedVersion(), std::nullopt);
    EXPECT_TRUE(capture.contains("keychain migration to version 1 failed"));
    auto all = devices.getAllItems();
    ASSERT_TRUE(all);
    for (const auto& item : *all) {
        if (*item.at(platform::security::kSecAttrAccount).asString() == "g1:container_key") {
            EXPECT_TRUE(*item.at(platform::security::kSecAttrSynchronizable).asBool());
        }
    }

    // The next launch runs the step again.
    capture.clear();
    status::runKeychainMigrations(status::currentKeychainMigrations());
    EXPECT_TRUE(capture.contains("keychain migration to version 1 failed"));
}

namespace {

// The files of the keychain's store this process holds open.
size_t openStoreFiles()
{
    // Each entry in /proc/self/fd links to an open file, and those whose target begins with the
    // store's directory are counted. An empty directory name would match every target, so it is
    // ruled out, and links that cannot be read are skipped.
    const std::string store = platform::security::keychainDirectory();
    size_t n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && !store.empty() && target.string().rfind(store, 0) == 0)
            ++n;
    }
    return n;
}

}  // namespace

// The status application keeps running after its migrations and seldom reads the keychain
// again: the run leaves the store closed, whether its steps succeeded or not; the next read
// opens it afresh.
TEST_F(KeychainMigrations, TheRunLeavesTheKeychainsStoreClosed)
{
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        // The succeeding pass stores version 1, which would make the runner skip the step in the
        // failing pass.
        Preferences::quivenKeychainVersion().setWrappedValue(std::nullopt);
        ASSERT_TRUE(KeychainPersistence::saveToKeychain("secret", "device-1", KeychainItem::password));
        // Shows that the store really is open and that the count sees it; without this, the zero
        // after the run would prove nothing.
        ASSERT_GT(openStoreFiles(), 0u);
        status::runKeychainMigrations({{1, [succeeds] { return succeeds; }}});
        EXPECT_EQ(openStoreFiles(), 0u);
        EXPECT_EQ(KeychainPersistence::getFromKeychain("device-1", KeychainItem::password), "secret");
    }
}
