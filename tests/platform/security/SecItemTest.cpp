/*
 * Exercises the SecItem calls, which take dictionaries and answer with a status, against keychain
 * files on disk whose paths come from the sandbox fixture. Small helpers build a query for one
 * account, extend it and count what it matches. One group of tests works through adding, finding,
 * updating and deleting, then looks at the stored files themselves. The other starts with one
 * stored item and a closed connection, damages the database or the key file, and expects the
 * following calls to fail without the damage being overwritten. Closing the connection matters
 * there, because the files are read afresh when the store next opens.
 */
#include "platform/security/KeychainLocation.h"
#include "platform/security/SecItem.h"
#include "platform/security/KeychainSandbox.h"

#include "platform/oslog/OSLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <sqlite3.h>

using namespace platform::security;

namespace {

Bytes bytes(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// A null sync leaves the synchronisable key out altogether, which is a different query from
// passing false. The service is "svc" throughout, so accounts tell the items apart.
Dictionary password(const std::string& account, Value sync = Value())
{
    Dictionary d{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}, {kSecAttrAccount, account}};
    if (!sync.isNull())
        d[kSecAttrSynchronizable] = sync;
    return d;
}

// Works on its own copy, so the caller's dictionary stays as it was. A key already present is
// replaced: adding an account of 5 to password("a") yields a query whose account is the number.
Dictionary with(Dictionary d, std::initializer_list<std::pair<const std::string, Value>> extra)
{
    for (const auto& [k, v] : extra)
        d[k] = v;
    return d;
}

// Asks for all matches with attributes, so that even a single match comes back as a list to be
// counted. No match is reported by status and becomes 0; a result that is no list gives -1, which
// equals no expected count.
int countMatches(Dictionary query)
{
    query[kSecMatchLimit] = kSecMatchLimitAll;
    query[kSecReturnAttributes] = true;
    Value result;
    OSStatus status = SecItemCopyMatching(query, &result);
    if (status == errSecItemNotFound)
        return 0;
    EXPECT_EQ(status, errSecSuccess);
    return result.asArray() ? int(result.asArray()->size()) : -1;
}

// Masks off the file type bits that stat puts in the same field, so a private directory compares
// equal to plain 0700.
mode_t modeOf(const std::filesystem::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

}  // namespace

class SecItemTest : public KeychainSandbox {};

TEST_F(SecItemTest, AddFindUpdateDeleteWithStatuses)
{
    EXPECT_EQ(SecItemCopyMatching(password("a"), nullptr), errSecItemNotFound);
    ASSERT_EQ(SecItemAdd(with(password("a"), {{kSecValueData, bytes("one")}}), nullptr), errSecSuccess);
    // The refused second add must also leave the first value alone, which the read below confirms
    // by still finding "one".
    EXPECT_EQ(SecItemAdd(with(password("a"), {{kSecValueData, bytes("two")}}), nullptr), errSecDuplicateItem);

    Value data;
    ASSERT_EQ(SecItemCopyMatching(with(password("a"), {{kSecReturnData, true}}), &data), errSecSuccess);
    ASSERT_TRUE(data.asBytes());
    EXPECT_EQ(*data.asBytes(), bytes("one"));

    EXPECT_EQ(SecItemUpdate(password("a"), {{kSecValueData, bytes("three")}}), errSecSuccess);
    ASSERT_EQ(SecItemCopyMatching(with(password("a"), {{kSecReturnData, true}}), &data), errSecSuccess);
    EXPECT_EQ(*data.asBytes(), bytes("three"));
    // Updating an absent item does not create it.
    EXPECT_EQ(SecItemUpdate(password("b"), {{kSecValueData, bytes("x")}}), errSecItemNotFound);

    EXPECT_EQ(SecItemDelete(password("a")), errSecSuccess);
    EXPECT_EQ(SecItemDelete(password("a")), errSecItemNotFound);

    EXPECT_EQ(SecCopyErrorMessageString(errSecItemNotFound), "The specified item could not be found in the keychain.");
    EXPECT_EQ(SecCopyErrorMessageString(errSecDuplicateItem), "The specified item already exists in the keychain.");
    EXPECT_EQ(SecCopyErrorMessageString(errSecSuccess), "No error.");
    // A code without a text gives an empty result rather than a generic message.
    EXPECT_FALSE(SecCopyErrorMessageString(-1));
}

TEST_F(SecItemTest, SynchronisationMatching)
{
    ASSERT_EQ(SecItemAdd(with(password("a"), {{kSecValueData, bytes("local")}}), nullptr), errSecSuccess);
    ASSERT_EQ(SecItemAdd(with(password("a", true), {{kSecValueData, bytes("synced")}}), nullptr), errSecSuccess);
    ASSERT_EQ(SecItemAdd(with(password("b", true), {{kSecValueData, bytes("synced")}}), nullptr), errSecSuccess);

    // Three items are stored: a local "a", a synchronised "a" and a synchronised "b". Asking for
    // either kind therefore finds 2 for "a" and 1 for "b", while false finds 1 and 0.
    struct Case {
        Value sync;
        int matchesOfA;
        int matchesOfB;
    } cases[] = {
        {Value(), 1, 0},  // left out: only the copy that is not synchronised
        {true, 1, 1},
        {false, 1, 0},
        {kSecAttrSynchronizableAny, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sync.description());
        EXPECT_EQ(countMatches(password("a", c.sync)), c.matchesOfA);
        EXPECT_EQ(countMatches(password("b", c.sync)), c.matchesOfB);
    }
    Value data;
    // Both copies of "a" exist, so the value read back shows which of them the query chose.
    ASSERT_EQ(SecItemCopyMatching(with(password("a", true), {{kSecReturnData, true}}), &data), errSecSuccess);
    EXPECT_EQ(*data.asBytes(), bytes("synced"));

    // Making the local copy synchronised would give two alike items: refused, nothing changes.
    EXPECT_EQ(SecItemUpdate(password("a"), {{kSecAttrSynchronizable, true}}), errSecDuplicateItem);
    EXPECT_EQ(countMatches(password("a", kSecAttrSynchronizableAny)), 2);
    // Deleting without the key removes only the local copy.
    EXPECT_EQ(SecItemDelete(password("a")), errSecSuccess);
    EXPECT_EQ(countMatches(password("a", true)), 1);
}

TEST_F(SecItemTest, AccessGroupsAndResultShapes)
{
    // The first add below names no group and is expected to land in the first one of this list,
    // "TEAM.first"; the second add names its group itself.
    setAccessGroups({"TEAM.first", "TEAM.second"});
    ASSERT_EQ(SecItemAdd(with(password("a"), {{kSecValueData, bytes("1")}, {kSecAttrLabel, "lbl"}}), nullptr),
              errSecSuccess);
    ASSERT_EQ(SecItemAdd(with(password("b"), {{kSecValueData, bytes("2")}, {kSecAttrAccessGroup, "TEAM.second"}}),
                         nullptr),
              errSecSuccess);
    setAccessGroups({});

    EXPECT_EQ(countMatches(with(password("a"), {{kSecAttrAccessGroup, "TEAM.first"}})), 1);
    EXPECT_EQ(countMatches(with(password("a"), {{kSecAttrAccessGroup, "TEAM.second"}})), 0);

    Dictionary service{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}};
    Value all;
    ASSERT_EQ(SecItemCopyMatching(with(service, {{kSecMatchLimit, kSecMatchLimitAll},
                                                 {kSecReturnAttributes, true},
                                                 {kSecReturnData, true}}),
                                  &all),
              errSecSuccess);
    ASSERT_TRUE(all.asArray());
    ASSERT_EQ(all.asArray()->size(), 2u);
    // Relies on the order of results: "a", added first, is expected at index 0 and "b" at index 1.
    const Dictionary& first = *(*all.asArray())[0].asDictionary();
    EXPECT_EQ(*first.at(kSecAttrAccount).asString(), "a");
    EXPECT_EQ(*first.at(kSecAttrAccessGroup).asString(), "TEAM.first");
    EXPECT_EQ(*first.at(kSecAttrLabel).asString(), "lbl");
    // The add named neither an accessibility nor a synchronisation setting, so these two lines pin
    // the defaults that are reported back.
    EXPECT_EQ(*first.at(kSecAttrAccessible).asString(), kSecAttrAccessibleWhenUnlocked);
    EXPECT_FALSE(*first.at(kSecAttrSynchronizable).asBool());
    EXPECT_EQ(*first.at(kSecValueData).asBytes(), bytes("1"));

    // Limit one gives the first item itself; data alone gives a list of buffers.
    Value one;
    ASSERT_EQ(SecItemCopyMatching(with(service, {{kSecReturnAttributes, true}}), &one), errSecSuccess);
    ASSERT_TRUE(one.asDictionary());
    EXPECT_EQ(*one.asDictionary()->at(kSecAttrAccount).asString(), "a");
    ASSERT_EQ(SecItemCopyMatching(with(service, {{kSecMatchLimit, kSecMatchLimitAll}, {kSecReturnData, true}}), &all),
              errSecSuccess);
    ASSERT_EQ(all.asArray()->size(), 2u);
    EXPECT_EQ(*(*all.asArray())[1].asBytes(), bytes("2"));
}

TEST_F(SecItemTest, MalformedQueriesAreRefused)
{
    // No class is given, so the call cannot tell what kind of item is meant.
    EXPECT_EQ(SecItemAdd({{kSecAttrAccount, "a"}, {kSecValueData, bytes("x")}}, nullptr), errSecParam);
    EXPECT_EQ(SecItemAdd(password("a"), nullptr), errSecParam);  // no value
    // An unknown key is an error and not ignored; a misspelt key that was dropped would silently
    // widen a query, and a delete with it.
    EXPECT_EQ(SecItemCopyMatching(with(password("a"), {{"noSuchKey", true}}), nullptr), errSecParam);
    EXPECT_EQ(SecItemCopyMatching(with(password("a"), {{kSecAttrAccount, 5}}), nullptr), errSecParam);
    // A match limit steers a search and is no attribute of an item, so it cannot be among the
    // changes.
    EXPECT_EQ(SecItemUpdate(password("a"), {{kSecMatchLimit, kSecMatchLimitAll}}), errSecParam);
}

TEST_F(SecItemTest, QueryTextIsNeverSql)
{
    ASSERT_EQ(SecItemAdd(with(password("plain"), {{kSecValueData, bytes("1")}}), nullptr), errSecSuccess);
    // Each text would match "plain" or alter the table if it were pasted into a statement: the
    // first makes a condition true, "%" is a wildcard for LIKE, and the last closes the literal
    // and comments out the rest. Not found means that it was compared as an ordinary account name.
    for (std::string hostile : {"' OR '1'='1", "x'; DELETE FROM items; --", "%", "plain' --"})
        EXPECT_EQ(SecItemCopyMatching(password(hostile), nullptr), errSecItemNotFound) << hostile;
    ASSERT_EQ(SecItemAdd(with(password("x'; DROP TABLE items; --"), {{kSecValueData, bytes("2")}}), nullptr),
              errSecSuccess);
    EXPECT_EQ(countMatches(password("plain")), 1);
    EXPECT_EQ(countMatches(password("x'; DROP TABLE items; --")), 1);
}

TEST_F(SecItemTest, FilesArePrivateAndHoldNoSecretInTheClear)
{
    const std::string secret = "correct horse battery staple";
    ASSERT_EQ(SecItemAdd(with(password("a"), {{kSecValueData, bytes(secret)}}), nullptr), errSecSuccess);
    // Writes a second value so that the update path is covered as well as the add. Both values
    // contain "correct horse", so the single search below looks for either.
    ASSERT_EQ(SecItemUpdate(password("a"), {{kSecValueData, bytes(secret + " 2")}}), errSecSuccess);
    EXPECT_EQ(modeOf(dir()), 0700u);
    EXPECT_EQ(modeOf(databasePath()), 0600u);
    EXPECT_EQ(modeOf(keyPath()), 0600u);
    EXPECT_EQ(std::filesystem::file_size(keyPath()), 32u);
    closeKeychainConnection();
    std::string stored = storeBytes();
    EXPECT_EQ(stored.find("correct horse"), std::string::npos);
    // Also proves that the bytes searched really contain the item; an empty read would pass the
    // search for the secret.
    EXPECT_NE(stored.find("svc"), std::string::npos);  // the attributes themselves are not secret
}

TEST_F(SecItemTest, EmptyValueRoundTrips)
{
    ASSERT_EQ(SecItemAdd(with(password("a"), {{kSecValueData, Bytes()}}), nullptr), errSecSuccess);
    Value data;
    ASSERT_EQ(SecItemCopyMatching(with(password("a"), {{kSecReturnData, true}}), &data), errSecSuccess);
    // Tells an empty buffer from no buffer at all. An empty value is a value, whereas an add
    // without the value key is refused.
    ASSERT_TRUE(data.asBytes());
    EXPECT_TRUE(data.asBytes()->empty());
}

// Stores one item and closes the connection, so that a test can change the files and have the next
// call open them in that state.
class DamagedStoreTest : public KeychainSandbox {
protected:
    void SetUp() override
    {
        KeychainSandbox::SetUp();
        ASSERT_EQ(SecItemAdd(with(password("a"), {{kSecValueData, bytes("secret")}}), nullptr), errSecSuccess);
        closeKeychainConnection();
    }
    // The status every kind of call reports now.
    void expectEveryCallFails(OSStatus expected)
    {
        EXPECT_EQ(SecItemCopyMatching(with(password("a"), {{kSecReturnData, true}}), nullptr), expected);
        // Uses another account than the stored one, so that a duplicate status cannot stand in for
        // the expected failure.
        EXPECT_EQ(SecItemAdd(with(password("b"), {{kSecValueData, bytes("x")}}), nullptr), expected);
        EXPECT_EQ(SecItemDelete(password("a")), expected);
        ASSERT_TRUE(SecCopyErrorMessageString(expected));
    }
};

TEST_F(DamagedStoreTest, GarbageDatabaseIsReportedAndKept)
{
    const std::string garbage(4096, 'Z');
    writeFile(databasePath(), garbage);
    // Capturing starts before the first call, since the message is logged while the store is being
    // opened.
    platform::oslog::ScopedCapture capture;
    expectEveryCallFails(errSecInvalidKeychain);
    EXPECT_EQ(readFile(databasePath()), garbage);
    EXPECT_TRUE(capture.contains("file is not a database"));
}

TEST_F(DamagedStoreTest, ForeignDatabaseIsNotTakenOver)
{
    // The old file goes first, so that SQLite creates a new one: a valid database, but with a
    // table that is not the keychain's.
    std::filesystem::remove(databasePath());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(databasePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    expectEveryCallFails(errSecInvalidKeychain);
    // SQLite keeps the text of each CREATE TABLE statement in the file, so finding it shows that
    // the table survived.
    EXPECT_NE(readFile(databasePath()).find("CREATE TABLE notes"), std::string::npos);
}

TEST_F(DamagedStoreTest, DamagedKeyFileIsReportedAndKept)
{
    writeFile(keyPath(), "short");
    expectEveryCallFails(errSecDecode);
    EXPECT_EQ(readFile(keyPath()), "short");
}

TEST_F(DamagedStoreTest, ForeignKeyFileIsReported)
{
    // The length is right, 32 bytes as in a real key file, so only the content can give the
    // mismatch away.
    writeFile(keyPath(), std::string(32, '\x42'));
    expectEveryCallFails(errSecDecode);
}

TEST_F(DamagedStoreTest, MissingKeyFileIsReportedAndNotRecreated)
{
    std::filesystem::remove(keyPath());
    expectEveryCallFails(errSecDecode);
    // A newly made key could not decrypt the item already stored, and would hide that the real key
    // is lost.
    EXPECT_FALSE(std::filesystem::exists(keyPath()));
}

// Each call opens a store that did not open anew; one damaged store is said once in the log, not
// once a call, and said again when it is damaged again after it opened.
TEST_F(DamagedStoreTest, EachDamageIsLoggedOnceUntilTheStoreOpensAgain)
{
    // Taken while the connection is closed and both files are intact, so the two copies belong
    // together and can mend any of the cases.
    const std::string key = readFile(keyPath());
    const std::string database = readFile(databasePath());
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* said;
    };
    const Case cases[] = {
        {"garbage database", [&] { writeFile(databasePath(), std::string(4096, 'Z')); }, "file is not a database"},
        {"key file of another keychain", [&] { writeFile(keyPath(), std::string(32, '\x42')); }, "does not belong to this keychain"},
        {"damaged key file", [&] { writeFile(keyPath(), "short"); }, "is damaged or unreadable"},
    };
    // Counts by the common prefix and not by the expected text, so an additional store message
    // with other wording would also raise the count above 1.
    auto count = [](const platform::oslog::ScopedCapture& capture) {
        const auto records = capture.records();
        return std::count_if(records.begin(), records.end(),
                             [](const platform::oslog::Record& r) { return r.message.find("keychain store:") != std::string::npos; });
    };
    for (const Case& c : cases) {
        // The second round repeats the same damage after a successful open, showing that the
        // opening, and not a different message, lets it be logged again.
        for (int round = 0; round < 2; ++round) {
            c.damage();
            closeKeychainConnection();
            // A new capture for each round starts the count at zero: 60 failing calls must leave 1
            // record, not 60, and not 2 in the second round.
            platform::oslog::ScopedCapture capture;
            for (int i = 0; i < 60; ++i)
                EXPECT_NE(SecItemCopyMatching(with(password("a"), {{kSecReturnData, true}}), nullptr), errSecSuccess);
            EXPECT_EQ(count(capture), 1) << c.name << ", round " << round;
            EXPECT_TRUE(capture.contains(c.said)) << c.name;
            // Mended: the store opens, and the next damage is said again.
            writeFile(keyPath(), key);
            // Both files are written back whichever was damaged, so the cases need no repair step
            // of their own.
            writeFile(databasePath(), database);
            closeKeychainConnection();
            // This read is part of the sequence, not just a check: it makes the store open
            // successfully before the next damage.
            EXPECT_EQ(SecItemCopyMatching(with(password("a"), {{kSecReturnData, true}}), nullptr), errSecSuccess) << c.name;
        }
    }
}
