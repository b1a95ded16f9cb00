/*
 * Checks how an organisation's public keys are kept in the keychain: what save writes, what load
 * gives back, and what is logged when load gives none. The stored item is read both through load
 * and directly through storedItem, so the account name and the JSON layout are pinned as well as
 * the round trip. Damaged caches are written with KeychainPersistence under the same item, so that
 * load meets them where it looks for its own.
 */
#include "kelvora/OrgPublicKeys.h"
#include "kelvora/OrgPublicKeysItem.h"

#include "platform/oslog/OSLog.h"
#include "security/KeychainPersistence.h"

#include "KelvoraTestSupport.h"

using namespace quiven;
using namespace quiven::kelvora_test;
namespace sec = platform::security;

namespace {

PublicKeyDTO signingKey(const std::string& kid, std::optional<std::string> exp = std::nullopt)
{
    return PublicKeyDTO{"EC", "sig", "P-256", "x-" + kid, "y-" + kid, "org-1", std::move(exp), std::nullopt, kid};
}

}  // namespace

class OrgPublicKeysTest : public KelvoraSandbox {};

TEST_F(OrgPublicKeysTest, SavedKeysReadBackAsTheyWere)
{
    // The kids are out of order and only k-3 has an exp, so the round trip covers an unsorted list
    // and both a present and an absent expiry.
    OrgPublicKeys keys{"org-1", 1712345678, {signingKey("k-3", "2031-01-01T00:00:00Z"), signingKey("k-1"), signingKey("k-2")}};
    ASSERT_TRUE(keys.save(KeychainMode::app));
    EXPECT_EQ(OrgPublicKeys::load("org-1", KeychainMode::app), keys);

    auto item = storedItem("org-1:org-public-keys");
    ASSERT_TRUE(item);
    // The prefix brings its own dot, so the expected group is "T3AMID.com.quiven.kelvora".
    EXPECT_EQ(*item->at(sec::kSecAttrAccessGroup).asString(), std::string(kTeamIDPrefix) + "com.quiven.kelvora");
    const sec::Bytes& value = *item->at(sec::kSecValueData).asBytes();
    // A search from position 0 backwards can match only at the start, so 0 means the JSON begins
    // with this text, with fetchedAt as a bare number.
    EXPECT_EQ(std::string(value.begin(), value.end()).rfind(R"({"orgId":"org-1","fetchedAt":1712345678,"keys":[)", 0), 0u);

    // A second save of the organisation replaces the first.
    OrgPublicKeys later{"org-1", 1712349999, {signingKey("k-9")}};
    ASSERT_TRUE(later.save(KeychainMode::app));
    EXPECT_EQ(storedItemCount(), 1);
    EXPECT_EQ(OrgPublicKeys::load("org-1", KeychainMode::app), later);
}

TEST_F(OrgPublicKeysTest, UnreadableCachesGiveNoneAndAreLogged)
{
    platform::oslog::ScopedCapture log;
    struct Case {
        const char* stored;
        const char* error;
    } cases[] = {
        {R"({"orgId":"org-1","keys":[]})", "$.fetchedAt: required key is missing"},
        {R"({"orgId":"org-1","fetchedAt":"1712345678","keys":[]})", "$.fetchedAt: expected an integer, found text"},
        {R"({"orgId":"org-1","fetchedAt":1712345678,"keys":[{"kty":"EC"}]})", "$.keys[0].use: required key is missing"},
    };
    for (const auto& c : cases) {
        // Without this, a message logged for an earlier row could satisfy the check of a later
        // one.
        log.clear();
        ASSERT_TRUE(KeychainPersistence::saveToKeychain(c.stored, "org-1", OrgPublicKeysItem::orgPublicKeys(KeychainMode::app)));
        EXPECT_FALSE(OrgPublicKeys::load("org-1", KeychainMode::app)) << c.stored;
        EXPECT_TRUE(log.contains(std::string("[general] Org public keys retrieval failed for org-1 with error: ") + c.error))
            << c.stored;
    }
    log.clear();
    // Nothing was saved for org-2, so the logged error is the keychain's and not one of decoding.
    EXPECT_FALSE(OrgPublicKeys::load("org-2", KeychainMode::app));
    EXPECT_TRUE(log.contains("Org public keys retrieval failed for org-2 with error: "
                             "Could not find the requested item in Keychain."));
}

TEST_F(OrgPublicKeysTest, AnEmptyOrganisationIdIsStoredButNeverFound)
{
    OrgPublicKeys keys{"", 1, {signingKey("k-1")}};
    ASSERT_TRUE(keys.save(KeychainMode::app));
    EXPECT_TRUE(storedItem(":org-public-keys"));

    platform::oslog::ScopedCapture log;
    // The item is there under ":org-public-keys", yet load gives none. The missing log line tells
    // this apart from a lookup that was tried and failed.
    EXPECT_FALSE(OrgPublicKeys::load("", KeychainMode::app));
    EXPECT_FALSE(log.contains("Org public keys retrieval failed"));
}
