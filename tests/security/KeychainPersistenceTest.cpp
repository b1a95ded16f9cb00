/*
 * These tests drive the static save, read, remove and migration calls of KeychainPersistence
 * against the store that KeychainSandbox sets up. A second route, a plain Keychain on the devices
 * service, plants items with a chosen synchronised flag and lists what is there afterwards, so a
 * result is checked in the store as well as through the call's own answer. The migration tests
 * share one order: plant items, start a log capture, migrate, then compare the items, the values
 * or the log.
 */
#include "security/Keychain.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "security/QuivenKeychainAccessGroups.h"
#include "security/QuivenKeychainServices.h"

#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainSandbox.h"

using namespace quiven;
namespace sec = platform::security;

class KeychainPersistenceTest : public KeychainSandbox {
protected:
    // Password, expired password and container key items live in this service and group, so what
    // is planted here is what the migration finds. API tokens belong to another service and don't
    // show up in items().
    Keychain devices{QuivenKeychainServices::devices, QuivenKeychainAccessGroups::devices()};

    // Writes an item as an older version did: not synchronised.
    void saveUnsynced(const std::string& user, const std::string& label, const std::string& value)
    {
        // No choice for synchronised stores a local item. A failed ASSERT leaves just this helper;
        // the calling test runs on with the failure recorded.
        ASSERT_TRUE(devices.setItem(value, user, label, std::nullopt, std::nullopt));
    }
    void saveSynced(const std::string& user, const std::string& label, const std::string& value)
    {
        ASSERT_TRUE(devices.setItem(value, user, label, true, std::nullopt));
    }
    // (account, synchronised) of every item of the service.
    std::vector<std::pair<std::string, bool>> items() const
    {
        std::vector<std::pair<std::string, bool>> out;
        // Listing an empty service is an error, not an empty list, so an error is read here as no
        // items.
        if (auto all = devices.getAllItems())
            for (const auto& item : *all)
                out.emplace_back(*item.at(sec::kSecAttrAccount).asString(), *item.at(sec::kSecAttrSynchronizable).asBool());
        // Sorted by account, then local before synchronised, so the comparisons don't depend on
        // the order in which the keychain lists items.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(KeychainPersistenceTest, SaveReadRemove)
{
    ASSERT_TRUE(KeychainPersistence::saveToKeychain("pw-1", "guid-1", KeychainItem::password));
    ASSERT_TRUE(KeychainPersistence::saveToKeychain("tok", "user", KeychainItem::accessTokenAPI));
    EXPECT_EQ(KeychainPersistence::getFromKeychain("guid-1", KeychainItem::password).value(), "pw-1");
    EXPECT_EQ(KeychainPersistence::getFromKeychain("user", KeychainItem::accessTokenAPI).value(), "tok");
    // Same user, other kind: a separate item.
    EXPECT_EQ(KeychainPersistence::getFromKeychain("guid-1", KeychainItem::containerKey).error(),
              KeychainError::itemNotFoundError());
    // One item, not two: the access token went to the cloud service. The flag is true although the
    // caller never asked for it, because the kind decides it.
    EXPECT_EQ(items(), (std::vector<std::pair<std::string, bool>>{{"guid-1:password", true}}));

    const std::string blob = "key-bytes";
    // The overload for raw bytes reads back as text, which works because these bytes are valid
    // UTF-8.
    ASSERT_TRUE(KeychainPersistence::saveToKeychain(std::span(reinterpret_cast<const uint8_t*>(blob.data()), blob.size()),
                                                    "guid-1", KeychainItem::containerKey));
    EXPECT_EQ(KeychainPersistence::getFromKeychain("guid-1", KeychainItem::containerKey).value(), blob);

    ASSERT_TRUE(KeychainPersistence::removeFromKeychain("guid-1", KeychainItem::password));
    auto gone = KeychainPersistence::getFromKeychain("guid-1", KeychainItem::password);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().localizedDescription(), "Could not find the requested item in Keychain.");
    EXPECT_EQ(KeychainPersistence::removeFromKeychain("guid-1", KeychainItem::password).error(),
              KeychainError::itemNotFoundError());
}

TEST_F(KeychainPersistenceTest, BytesThatAreNotTextTouchNothing)
{
    // The byte 0xff cannot occur in UTF-8, so the conversion to text fails before anything is
    // stored.
    const uint8_t bad[] = {'p', 0xff, 'w'};
    EXPECT_EQ(KeychainPersistence::saveToKeychain(std::span(bad), "guid", KeychainItem::password).error(),
              KeychainError::dataConversionError());
    // The escape ends before w, which is no hex digit, so this is the same three bytes as above.
    // The text overload reports the failure as not saved, where the byte overload reports a
    // conversion error.
    EXPECT_EQ(KeychainPersistence::saveToKeychain(std::string_view("p\xffw"), "guid", KeychainItem::password).error(),
              KeychainError::itemNotSavedError());
    EXPECT_TRUE(items().empty());
}

TEST_F(KeychainPersistenceTest, NoSecretIsStoredInTheClear)
{
    ASSERT_TRUE(KeychainPersistence::saveToKeychain("hunter2-container-password", "guid", KeychainItem::password));
    ASSERT_TRUE(KeychainPersistence::saveToKeychain("eyJhbGciOiJFUzI1NiJ9.refresh", "user", KeychainItem::refreshTokenAPI));
    std::string stored = storeBytes();
    sec::closeKeychainConnection();
    // The store is read with the connection open and again after closing it, so both states on
    // disk are searched.
    stored += storeBytes();
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
    EXPECT_EQ(stored.find("eyJhbGciOiJFUzI1NiJ9"), std::string::npos);
    // Account names are readable in the store. Finding one proves that storeBytes() returned real
    // content, without which the two searches above would pass on an empty string.
    EXPECT_NE(stored.find("guid:password"), std::string::npos);
}

TEST_F(KeychainPersistenceTest, MigrationMovesPasswordsAndExpiredPasswords)
{
    saveUnsynced("g1", "password", "a");
    saveUnsynced("g1", "expired_password", "b");
    saveUnsynced("g1", "container_key", "c");
    platform::oslog::ScopedCapture capture;
    // One run for password also moves expired_password; container_key stays local until its own
    // run below.
    EXPECT_TRUE(KeychainPersistence::forceSyncMigration(KeychainItem::password));
    EXPECT_EQ(items(), (std::vector<std::pair<std::string, bool>>{
                           {"g1:container_key", false}, {"g1:expired_password", true}, {"g1:password", true}}));
    EXPECT_TRUE(KeychainPersistence::forceSyncMigration(KeychainItem::containerKey));
    EXPECT_EQ(KeychainPersistence::getFromKeychain("g1", KeychainItem::containerKey).value(), "c");
    EXPECT_EQ(KeychainPersistence::getFromKeychain("g1", KeychainItem::expiredPassword).value(), "b");
    EXPECT_FALSE(capture.contains("forceSyncMigration"));
}

TEST_F(KeychainPersistenceTest, MigrationDropsTheLocalCopyWhenASyncedOneExists)
{
    saveUnsynced("g1", "password", "old");
    // A local and a synchronised item may share an account name, so this adds a second item and
    // leaves "old" in place.
    saveSynced("g1", "password", "new");
    EXPECT_TRUE(KeychainPersistence::forceSyncMigration(KeychainItem::password));
    EXPECT_EQ(items(), (std::vector<std::pair<std::string, bool>>{{"g1:password", true}}));
    EXPECT_EQ(KeychainPersistence::getFromKeychain("g1", KeychainItem::password).value(), "new");
}

TEST_F(KeychainPersistenceTest, MigrationFailuresAreLoggedAndTheRestGoesOn)
{
    // Both kinds of account make the update collide with an existing synchronised copy.
    saveUnsynced("u:p", "password", "x");  // three pieces
    saveSynced("u:p", "password", "x");
    // Without the empty piece, g2 and password remain, so the synchronised copy is looked up as
    // g2:password. The one saved below is :g2:password, hence the "did not find" message.
    saveUnsynced("", "g2:password", "y");  // ":g2:password": the empty piece is dropped
    saveSynced("", "g2:password", "y");
    saveUnsynced("g3", "password", "z");   // migrates normally
    platform::oslog::ScopedCapture capture;
    // One failed item makes the whole result false, yet g3 is still migrated, as the last check
    // shows.
    EXPECT_FALSE(KeychainPersistence::forceSyncMigration(KeychainItem::password));
    EXPECT_TRUE(capture.contains("forceSyncMigration u:p:password failed: split count 3"));
    EXPECT_TRUE(capture.contains("forceSyncMigration :g2:password: did not find synced item"));
    EXPECT_EQ(KeychainPersistence::getFromKeychain("g3", KeychainItem::password).value(), "z");
}

TEST_F(KeychainPersistenceTest, MigrationOfAnEmptyServiceSucceedsSilently)
{
    platform::oslog::ScopedCapture capture;
    // Nothing to migrate counts as success, although listing an empty service gives an error.
    EXPECT_TRUE(KeychainPersistence::forceSyncMigration(KeychainItem::password));
    EXPECT_TRUE(capture.records().empty());
}
