// The switch through which tests make the keychain refuse one write.
#include "platform/security/KeychainSandbox.h"
#include "platform/security/SecItem.h"

using namespace platform::security;

namespace {

Dictionary item(const std::string& account, const std::string& secret)
{
    return {{kSecClass, kSecClassGenericPassword},
            {kSecAttrService, "svc"},
            {kSecAttrAccount, account},
            {kSecValueData, Bytes(secret.begin(), secret.end())}};
}

// The same class, service and account as in item(), without the secret, so it finds what item()
// stored.
Dictionary query(const std::string& account)
{
    return {{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}, {kSecAttrAccount, account}};
}

// Gives an empty string when the lookup fails for whatever reason, so a missing item and an empty
// secret look the same here.
std::string stored(const std::string& account)
{
    Dictionary q = query(account);
    q[kSecReturnData] = true;
    Value data;
    if (SecItemCopyMatching(q, &data) != errSecSuccess || !data.asBytes())
        return {};
    return std::string(data.asBytes()->begin(), data.asBytes()->end());
}

class SecItemSwitch : public KeychainSandbox {};

TEST_F(SecItemSwitch, RefusesTheNextAddOnceAndStoresNothing)
{
    refuseNextAddOrUpdate(errSecInteractionNotAllowed);
    // Filled beforehand, so that the null seen below proves the refused add cleared it.
    Value result = Value(true);
    EXPECT_EQ(SecItemAdd(item("a", "one"), &result), errSecInteractionNotAllowed);
    EXPECT_TRUE(result.isNull());
    EXPECT_EQ(SecItemCopyMatching(query("a"), nullptr), errSecItemNotFound);
    // The very same add now succeeds: the refusal was used up by the first one.
    EXPECT_EQ(SecItemAdd(item("a", "one"), nullptr), errSecSuccess);
    EXPECT_EQ(stored("a"), "one");
}

TEST_F(SecItemSwitch, RefusesTheNextUpdateOnceAndChangesNothing)
{
    ASSERT_EQ(SecItemAdd(item("a", "one"), nullptr), errSecSuccess);
    refuseNextAddOrUpdate(errSecIO);
    const Bytes two{'t', 'w', 'o'};
    EXPECT_EQ(SecItemUpdate(query("a"), {{kSecValueData, two}}), errSecIO);
    // The refused update must leave the old secret in place.
    EXPECT_EQ(stored("a"), "one");
    EXPECT_EQ(SecItemUpdate(query("a"), {{kSecValueData, two}}), errSecSuccess);
    EXPECT_EQ(stored("a"), "two");
}

TEST_F(SecItemSwitch, ReadsAndDeletesPassAndSuccessTurnsTheSwitchOff)
{
    ASSERT_EQ(SecItemAdd(item("a", "one"), nullptr), errSecSuccess);
    refuseNextAddOrUpdate(errSecDuplicateItem);
    EXPECT_EQ(stored("a"), "one");
    EXPECT_EQ(SecItemDelete(query("a")), errSecSuccess);
    // No item "b" exists, so the duplicate error can come only from the switch. It was set before
    // the read and the delete, and neither used it up.
    EXPECT_EQ(SecItemAdd(item("b", "x"), nullptr), errSecDuplicateItem);

    refuseNextAddOrUpdate(errSecIO);
    // The later call replaces the earlier one, and a success status means that nothing is refused.
    refuseNextAddOrUpdate(errSecSuccess);
    EXPECT_EQ(SecItemAdd(item("c", "y"), nullptr), errSecSuccess);
}

}  // namespace
