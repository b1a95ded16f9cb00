/*
 * Keychain is tested here one level below the item kinds: user and label are given as text, joined
 * to the account name "user:label", and stored under a service and an optional access group. The
 * fixture's keychain makes the calls, and accounts() shows which items are left. Where Keychain
 * itself can't produce a state, the test writes to the store with SecItemAdd. The tests at the end
 * need no store and compare tables of item kinds, group names and error texts with what the
 * classes return.
 */
#include "security/Keychain.h"
#include "security/KeychainItem.h"
#include "security/QuivenKeychainAccessGroups.h"
#include "security/QuivenKeychainServices.h"

#include "platform/security/KeychainSandbox.h"
#include "security/SecurityTestSupport.h"

using namespace quiven;
namespace sec = platform::security;

class KeychainTest : public KeychainSandbox {
protected:
    Keychain keychain{QuivenKeychainServices::devices, QuivenKeychainAccessGroups::devices()};

    // The order is whatever the keychain returns, so callers compare it with at most one account.
    // A failed listing, which includes an empty service, gives an empty list.
    std::vector<std::string> accounts() const
    {
        std::vector<std::string> out;
        if (auto items = keychain.getAllItems())
            for (const auto& item : *items)
                out.push_back(*item.at(sec::kSecAttrAccount).asString());
        return out;
    }
};

TEST_F(KeychainTest, SavingTwiceReplacesTheValue)
{
    ASSERT_TRUE(keychain.setItem("first", "guid", "password", true, sec::kSecAttrAccessibleAfterFirstUnlock));
    // The second save must overwrite. If it added an item or failed as a duplicate, the value or
    // the single account below would differ.
    ASSERT_TRUE(keychain.setItem("second", "guid", "password", true, sec::kSecAttrAccessibleAfterFirstUnlock));
    EXPECT_EQ(keychain.getItem("guid", "password", true).value(), "second");
    EXPECT_EQ(accounts(), std::vector<std::string>{"guid:password"});
}

TEST_F(KeychainTest, SyncedChoiceSelectsTheCopy)
{
    // Saving without a choice makes a local item. When reading, true looks for the synchronised
    // copy alone, false for the local one, and no choice accepts either.
    ASSERT_TRUE(keychain.setItem("local", "guid", "password", std::nullopt, std::nullopt));
    EXPECT_EQ(keychain.getItem("guid", "password", true).error(), KeychainError::itemNotFoundError());
    EXPECT_EQ(keychain.getItem("guid", "password", false).value(), "local");
    EXPECT_EQ(keychain.getItem("guid", "password", std::nullopt).value(), "local");
}

TEST_F(KeychainTest, MissingItemsAndEmptyServices)
{
    auto missing = keychain.getItem("nobody", "password", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), "KEYCHAIN_ITEMDNE_ERR");
    EXPECT_EQ(missing.error().localizedDescription(), "Could not find the requested item in Keychain.");
    EXPECT_EQ(keychain.removeItem("nobody", "password", true).error(), KeychainError::itemNotFoundError());
    // Removing from an empty service is reported as not found, so a caller that just wants it
    // empty has to accept that error.
    EXPECT_EQ(keychain.removeAll().error(), KeychainError::itemNotFoundError());

    auto all = keychain.getAllItems();
    ASSERT_FALSE(all);
    // Unlike getItem and removeItem, getAllItems has no special case for nothing found: the
    // system's status text arrives inside an unhandledError.
    EXPECT_EQ(all.error().kind(), KeychainError::Case::unhandledError);
    EXPECT_EQ(all.error().localizedDescription(),
              "unhandled error: The specified item could not be found in the keychain.");
}

TEST_F(KeychainTest, UserTextWithColonsIsUsedUnchanged)
{
    // With no access group given, saving and reading still work on the service name alone.
    Keychain kelvora("com.quiven.kelvora", std::nullopt);
    ASSERT_TRUE(kelvora.setItem("{}", "user-1:project-7", "kelvora", true, std::nullopt));
    auto items = kelvora.getAllItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    // The label is appended after one more colon and the colons in the user are not escaped. An
    // account can therefore hold more than two pieces, and splitting it at colons doesn't safely
    // give back user and label.
    EXPECT_EQ(*items->front().at(sec::kSecAttrAccount).asString(), "user-1:project-7:kelvora");
    EXPECT_EQ(kelvora.getItem("user-1:project-7", "kelvora", true).value(), "{}");
}

TEST_F(KeychainTest, TextThatIsNotUtf8IsRefusedBothWays)
{
    // Neither 0xff nor 0xfe can occur in UTF-8. The text is refused on the way in and no item is
    // created.
    EXPECT_EQ(keychain.setItem("\xff\xfe", "guid", "password", true, std::nullopt).error(),
              KeychainError::stringConversionError());
    EXPECT_EQ(accounts(), std::vector<std::string>{});
    // A value written by someone else that is not text.
    sec::Dictionary raw{{sec::kSecClass, sec::kSecClassGenericPassword},
                        {sec::kSecAttrService, QuivenKeychainServices::devices},
                        {sec::kSecAttrAccount, "guid:password"},
                        {sec::kSecAttrAccessGroup, QuivenKeychainAccessGroups::devices()},
                        {sec::kSecAttrSynchronizable, true},
                        {sec::kSecValueData, sec::Bytes{0xc3, 0x28}}};
    // setItem would refuse this value, so it is added directly, with the service, account, group
    // and synchronised flag that getItem asks for. The byte 0xc3 opens a two-byte character and
    // 0x28 can't continue one, so the item is found but its value can't become text.
    ASSERT_EQ(sec::SecItemAdd(raw, nullptr), sec::errSecSuccess);
    EXPECT_EQ(keychain.getItem("guid", "password", true).error(), KeychainError::dataConversionError());
}

TEST_F(KeychainTest, RemoveAllStaysInsideTheAccessGroup)
{
    Keychain other(QuivenKeychainServices::devices, "other.group");
    ASSERT_TRUE(keychain.setItem("1", "a", "password", true, std::nullopt));
    ASSERT_TRUE(keychain.setItem("2", "b", "password", std::nullopt, std::nullopt));
    ASSERT_TRUE(other.setItem("3", "c", "password", true, std::nullopt));
    // Both a (synchronised) and b (local) must go, so removal covers the two kinds of copy.
    ASSERT_TRUE(keychain.removeAll());
    // The item c lies in the other group but is listed through this keychain: getAllItems goes by
    // service across groups, while removeAll keeps to its own.
    EXPECT_EQ(accounts(), std::vector<std::string>{"c:password"});
}

TEST_F(KeychainTest, UpdateFailureIsUpdateError)
{
    // update takes the complete account name, not user and label. A missing item gives updateError
    // here, not itemNotFoundError.
    EXPECT_EQ(keychain.update("nobody:password", {{sec::kSecAttrSynchronizable, true}}).error(),
              KeychainError::updateError());
}

TEST(KeychainItemTest, KindsAndTheirPlaces)
{
    // Rows are compared by position, so they must stand in the order of allCases(). A new kind
    // needs a row at the same place.
    struct Row {
        KeychainItem item;
        const char* label;
        const char* service;
        std::string group;
        bool synced;
    } rows[] = {
        {KeychainItem::password, "password", "com.quiven.devices", QuivenKeychainAccessGroups::devices(), true},
        {KeychainItem::expiredPassword, "expired_password", "com.quiven.devices", QuivenKeychainAccessGroups::devices(), true},
        {KeychainItem::containerKey, "container_key", "com.quiven.devices", QuivenKeychainAccessGroups::devices(), true},
        {KeychainItem::accessTokenAPI, "access token", "com.quiven.cloud", QuivenKeychainAccessGroups::cloud(), false},
        {KeychainItem::refreshTokenAPI, "refresh token", "com.quiven.cloud", QuivenKeychainAccessGroups::cloud(), false},
    };
    // Checked with ASSERT because the loop indexes allCases() by the number of rows.
    ASSERT_EQ(KeychainItem::allCases().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const KeychainItem& item = KeychainItem::allCases()[i];
        EXPECT_EQ(item, rows[i].item);
        EXPECT_EQ(item.rawLabel(), rows[i].label);
        EXPECT_EQ(item.serviceName(), rows[i].service);
        EXPECT_EQ(item.accessGroup(), rows[i].group);
        EXPECT_EQ(item.isSynced(), rows[i].synced);
    }
}

TEST(KeychainItemTest, AccessGroupsFollowTheTeamPrefix)
{
    // The test programs have no team prefix.
    EXPECT_EQ(QuivenKeychainAccessGroups::devices(), "com.quiven.devices");
    EXPECT_EQ(QuivenKeychainAccessGroups::cloud(), "com.quiven.cloud");
    EXPECT_EQ(QuivenKeychainAccessGroups::passkeys(), "com.quiven.passkeys");
    // The prefix is put in front as it is, and its dot must be part of it: "P" gives
    // "Pcom.quiven.devices" with no separator.
    EXPECT_EQ(QuivenKeychainAccessGroups::groupName("ABCDE12345.", "com.quiven.devices"),
              "ABCDE12345.com.quiven.devices");
    EXPECT_EQ(QuivenKeychainAccessGroups::groupName("P", "com.quiven.devices"), "Pcom.quiven.devices");
}

TEST(KeychainErrorTest, CodesAndTexts)
{
    // The unhandled error carries its own text, "boom", after a fixed start; the other rows have
    // fixed texts.
    struct Row {
        KeychainError error;
        const char* code;
        const char* text;
    } rows[] = {
        {KeychainError::unhandledError("boom"), "KEYCHAIN_UNHANDLED", "unhandled error: boom"},
        {KeychainError::stringConversionError(), "KEYCHAIN_STRING_ERR", "String to Data conversion error"},
        {KeychainError::dataConversionError(), "KEYCHAIN_DATA_ERR", "Data to String conversion error"},
        {KeychainError::itemNotFoundError(), "KEYCHAIN_ITEMDNE_ERR", "Could not find the requested item in Keychain."},
        {KeychainError::itemNotSavedError(), "KEYCHAIN_ITEMSAVE_ERR", "Could not save the requested item in Keychain."},
        {KeychainError::updateError(), "KEYCHAIN_ITEMUPDATE_ERR", "Could not update item in Keychain"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.code(), row.code);
        EXPECT_EQ(row.error.localizedDescription(), row.text);
    }
    // A status without a known message gets this fallback text.
    EXPECT_EQ(Keychain::statusMessage(-1), "unknown keychain error");
}
