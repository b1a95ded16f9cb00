// What the keychain keeps after a device refused a password: a stored password is retired to
// the expired item only when it is the text that was tried; nothing else is stored or removed.
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "security/RejectedPassword.h"

#include "platform/security/KeychainSandbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quiven;

class RejectedPasswordTest : public KeychainSandbox {
protected:
    // Any read error becomes an empty optional, so the tables can write "no such item" as
    // std::nullopt.
    static std::optional<std::string> stored(const std::string& account, const KeychainItem& item)
    {
        auto found = KeychainPersistence::getFromKeychain(account, item);
        return found ? std::optional<std::string>(*found) : std::nullopt;
    }
};

TEST_F(RejectedPasswordTest, OnlyTheStoredTextThatWasTriedIsRetired)
{
    // A row gives the state before, the password tried, and the state expected after. In the
    // first, secret-1 is kept and tried, so it leaves the password item and turns up in the
    // expired one. In the second, typed-2 differs from secret-1, so the call returns false and
    // both items stay as they were.
    struct Case {
        const char* what;
        std::optional<std::string> kept;   // the account's stored password before
        std::optional<std::string> tried;  // the password the device refused
        bool retired;
        std::optional<std::string> password;  // after
        std::optional<std::string> expired;   // after
    };
    const Case cases[] = {
        {"the stored one was tried", "secret-1", "secret-1", true, std::nullopt, "secret-1"},
        {"a typed one was tried", "secret-1", "typed-2", false, "secret-1", std::nullopt},
        {"none was tried", "secret-1", std::nullopt, false, "secret-1", std::nullopt},
        {"nothing stored, a typed one tried", std::nullopt, "typed-2", false, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new account for each row, container-1 to container-4, keeps one row's items from
        // affecting the next.
        const std::string account = "container-" + std::to_string(++n);
        if (c.kept) {
            ASSERT_TRUE(KeychainPersistence::saveToKeychain(*c.kept, account, KeychainItem::password));
        }
        EXPECT_EQ(retireRejectedPassword(account, c.tried), c.retired);
        EXPECT_EQ(stored(account, KeychainItem::password), c.password);
        EXPECT_EQ(stored(account, KeychainItem::expiredPassword), c.expired);
    }
}

TEST_F(RejectedPasswordTest, ARetiredPasswordReplacesAnOlderExpiredOneAndTouchesNoOtherAccount)
{
    // An expired password is already there, so retiring must replace it and not fail on the
    // existing item.
    ASSERT_TRUE(KeychainPersistence::saveToKeychain("old", "device-1", KeychainItem::expiredPassword));
    ASSERT_TRUE(KeychainPersistence::saveToKeychain("device-secret", "device-1", KeychainItem::password));
    // The same text under another account: a match must be made per account, or this item would be
    // retired too.
    ASSERT_TRUE(KeychainPersistence::saveToKeychain("device-secret", "container-1", KeychainItem::password));
    EXPECT_TRUE(retireRejectedPassword("device-1", std::string("device-secret")));
    EXPECT_EQ(stored("device-1", KeychainItem::expiredPassword), "device-secret");
    EXPECT_EQ(stored("container-1", KeychainItem::password), "device-secret");
    EXPECT_FALSE(stored("container-1", KeychainItem::expiredPassword));
    // With an empty account there is no stored password to match, so nothing is retired.
    EXPECT_FALSE(retireRejectedPassword("", std::string("device-secret")));
}
