/*
 * KeychainPasskeyManager is tested through the whole life of a key pair: creating, finding,
 * exporting, importing, listing and deleting. A pair is two key items whose tags are the config's
 * label plus ":private" and ":public", and much of the testing concerns what happens when one half
 * is missing or can't be stored. The fixture therefore goes past the manager to count key items
 * and to delete a single half. Exported bytes serve as the identity of a pair: equal public bytes
 * mean the same pair was found again, different ones that a new pair was made.
 */
#include "security/Base64.h"
#include "security/Encoding.h"
#include "security/KeychainPasskeyManager.h"

#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainSandbox.h"
#include "security/SecurityTestSupport.h"

#include <fmt/format.h>

using namespace quiven;
namespace sec = platform::security;

namespace {

// Signing and verifying must name the same algorithm, or a good signature would not verify.
constexpr auto kPasskeyAlgo = sec::kSecKeyAlgorithmECDSASignatureMessageX962SHA256;

}  // namespace

class PasskeyTest : public KeychainSandbox {
protected:
    KeychainPasskeyManager manager;
    PasskeyConfig config{"org-1:project-1", false, std::nullopt};

    // Counts key items, local and synchronised alike; without a tag it counts them across labels.
    // Any status but success, including nothing found, counts as 0.
    int keyItems(const std::string& tag = {})
    {
        sec::Dictionary query{{sec::kSecClass, sec::kSecClassKey},
                              {sec::kSecMatchLimit, sec::kSecMatchLimitAll},
                              {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny},
                              {sec::kSecReturnAttributes, true}};
        if (!tag.empty())
            query[sec::kSecAttrApplicationTag] = tag;
        sec::Value result;
        return sec::SecItemCopyMatching(query, &result) == sec::errSecSuccess ? int(result.asArray()->size()) : 0;
    }
    // Deletes one half behind the manager's back, which leaves a pair that the manager has to
    // recognise as broken.
    void removeHalf(const std::string& suffix)
    {
        ASSERT_EQ(sec::SecItemDelete({{sec::kSecClass, sec::kSecClassKey},
                                      {sec::kSecAttrApplicationTag, config.label + suffix},
                                      {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny}}),
                  sec::errSecSuccess);
    }
    // The uncompressed point of 65 bytes: one format byte, then 32 bytes of X and 32 of Y. The
    // offsets 1, 33 and 64 in the tests below rest on this layout.
    std::vector<uint8_t> publicForm() { return manager.exportPublicKeyData(config).value(); }
};

TEST_F(PasskeyTest, PairIsCreatedOnceAndFoundAgain)
{
    auto first = manager.createKeyPair(config);
    ASSERT_TRUE(first) << first.error().message();
    auto pub = publicForm();
    auto second = manager.createKeyPair(config);
    ASSERT_TRUE(second);
    // Equal bytes show that the second call returned the stored pair and didn't make a new one.
    EXPECT_EQ(publicForm(), pub);
    EXPECT_EQ(keyItems(), 2);
    EXPECT_TRUE(manager.hasUsableKeyPair(config));

    auto privateKey = manager.getPrivateKey(config).value();
    auto signature = Crypto::createSignature(privateKey, std::vector<uint8_t>{1, 2, 3}, kPasskeyAlgo);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(Crypto::verifySignature(manager.getPublicKey(config).value(), std::vector<uint8_t>{1, 2, 3}, *signature, kPasskeyAlgo)
                    .value());
    // The private form is the 65 public bytes followed by the 32-byte private scalar, 97 in total.
    EXPECT_EQ(manager.exportPrivateKeyData(config).value().size(), 97u);

    // A half pair is replaced by a new pair.
    removeHalf(":public");
    EXPECT_FALSE(manager.hasUsableKeyPair(config));
    ASSERT_TRUE(manager.createKeyPair(config));
    EXPECT_NE(publicForm(), pub);
    // Still two items: the left-over private half was removed, not kept beside the new pair.
    EXPECT_EQ(keyItems(), 2);
}

TEST_F(PasskeyTest, SynchronisedPairsNeedAnAccessGroup)
{
    PasskeyConfig synced{"p-sync", true, std::nullopt};
    auto refused = manager.createKeyPair(synced);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), KeychainPasskeyError::creationFailed(
                                   "Synchronizable keys require an access group configured in Keychain Sharing entitlements."));
    // The refusal comes before anything is stored, so there is no pair to clean up.
    EXPECT_EQ(keyItems(), 0);

    PasskeyConfig grouped{"p-sync", true, "TEAM.com.quiven.passkeys"};
    ASSERT_TRUE(manager.createKeyPair(grouped));
    EXPECT_TRUE(manager.hasUsableKeyPair(grouped));
    EXPECT_TRUE(manager.hasUsableKeyPair(PasskeyConfig{"p-sync", false, std::nullopt}));  // either copy
    // A given access group must match, so the same label in another group is not found.
    EXPECT_FALSE(manager.hasUsableKeyPair(PasskeyConfig{"p-sync", true, "TEAM.other"}));
}

TEST_F(PasskeyTest, DeletingReportsMissingHalves)
{
    // The status -25300 means that no item was found.
    EXPECT_EQ(manager.deleteKeys(config).error(), KeychainPasskeyError::deletionFailed("Key not found, OSStatus: -25300"));
    ASSERT_TRUE(manager.createKeyPair(config));
    removeHalf(":public");
    EXPECT_EQ(manager.deleteKeys(config).error(), KeychainPasskeyError::deletionFailed("Key not found, OSStatus: -25300"));
    // The missing public half makes the call fail, but the private half is deleted all the same.
    // An error from deleteKeys doesn't mean that the keys are still there.
    EXPECT_EQ(keyItems(), 0);
    ASSERT_TRUE(manager.createKeyPair(config));
    EXPECT_TRUE(manager.deleteKeys(config));
    EXPECT_EQ(manager.getPrivateKey(config).error(),
              KeychainPasskeyError::retrievalFailed("Failed to retrieve private key, OSStatus: -25300"));
    EXPECT_EQ(manager.publicKeyX(config).error(),
              KeychainPasskeyError::retrievalFailed("Failed to retrieve public key, OSStatus: -25300"));
}

TEST_F(PasskeyTest, PublicOnlyPairIsNotUsable)
{
    ASSERT_TRUE(manager.createKeyPair(config));
    // The lone public half is not enough for a usable pair, just as the lone private half wasn't
    // above.
    removeHalf(":private");
    EXPECT_FALSE(manager.hasUsableKeyPair(config));
}

TEST_F(PasskeyTest, CoordinatesAndFingerprint)
{
    ASSERT_TRUE(manager.createKeyPair(config));
    auto pub = publicForm();
    std::string x = manager.publicKeyX(config).value().value();
    std::string y = manager.publicKeyY(config).value().value();
    for (const std::string& c : {x, y}) {
        // 32 bytes take 44 characters in Base64, the last being padding; the URL form drops it and
        // leaves 43.
        EXPECT_EQ(c.size(), 43u);
        EXPECT_EQ(c.find_first_of("=+/"), std::string::npos);
    }
    EXPECT_EQ(base64Decode(Encoding::b64urlToBase64(x)).value(), std::vector<uint8_t>(pub.begin() + 1, pub.begin() + 33));
    EXPECT_EQ(base64Decode(Encoding::b64urlToBase64(y)).value(), std::vector<uint8_t>(pub.begin() + 33, pub.end()));
    std::string fingerprint = manager.hashStr(config).value().value();
    // The hash covers the 64 bytes of X and Y without the leading format byte. Hashing the full 65
    // would give another fingerprint.
    EXPECT_EQ(fingerprint, Crypto::hashStr(std::span(pub).subspan(1), Crypto::Hash::sha256).value());
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(manager.hashStr(manager.getPublicKey(config).value(), Crypto::Hash::sha256), fingerprint);
    // A null key gives no coordinate.
    EXPECT_FALSE(manager.publicKeyX(sec::SecKeyRef()));
}

TEST_F(PasskeyTest, ImportingPairs)
{
    ASSERT_TRUE(manager.createKeyPair(config));
    auto priv = manager.exportPrivateKeyData(config).value();
    auto pub = publicForm();
    PasskeyConfig copy{"imported", false, std::nullopt};
    ASSERT_TRUE(manager.importKeyPair(priv, pub, "imported label", copy));
    EXPECT_EQ(manager.exportPublicKeyData(copy).value(), pub);
    EXPECT_TRUE(manager.hasUsableKeyPair(copy));
    // The status -25299 means that the item exists already. Importing doesn't overwrite a pair,
    // and the count below shows that the earlier private half survives the failed attempt.
    EXPECT_EQ(manager.importKeyPair(priv, pub, "imported label", copy).error(),
              KeychainPasskeyError::creationFailed("Persisting imported key failed with OSStatus -25299"));
    EXPECT_EQ(keyItems("imported:private"), 1);
}

TEST_F(PasskeyTest, AFailedPublicImportLeavesNoHalfPair)
{
    ASSERT_TRUE(manager.createKeyPair(config));
    auto priv = manager.exportPrivateKeyData(config).value();
    auto pub = publicForm();
    ASSERT_TRUE(manager.deleteKeys(config));

    std::vector<uint8_t> offCurve = pub;
    // Index 64 is the last byte of Y. Changing one bit with X unchanged takes the point off the
    // curve, so the public key can't be built.
    offCurve[64] ^= 0x01;
    auto refused = manager.importKeyPair(priv, offCurve, "label", config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), KeychainPasskeyError::Case::creationFailed);
    // Searching from position 0 tests for the start of the message; the rest comes from the system
    // and is left open.
    EXPECT_EQ(refused.error().message().rfind("Key import failed: ", 0), 0u);
    EXPECT_EQ(keyItems(), 0);

    // The public half cannot be stored because it is there already: the new private half goes.
    ASSERT_EQ(sec::SecItemAdd({{sec::kSecClass, sec::kSecClassKey},
                               {sec::kSecValueRef, sec::SecKeyCreateWithData(pub,
                                                                             {{sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
                                                                              {sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPublic}},
                                                                             nullptr)},
                               {sec::kSecAttrApplicationTag, config.label + ":public"}},
                              nullptr),
              sec::errSecSuccess);
    EXPECT_EQ(manager.importKeyPair(priv, pub, "label", config).error(),
              KeychainPasskeyError::creationFailed("Persisting imported key failed with OSStatus -25299"));
    // The cleanup takes back what this call added, the private half, and leaves the public half
    // that was there before.
    EXPECT_EQ(keyItems(config.label + ":private"), 0);
    EXPECT_EQ(keyItems(config.label + ":public"), 1);
}

TEST_F(PasskeyTest, AnUnreadableKeychainIsNotTakenForAMissingPair)
{
    ASSERT_TRUE(manager.createKeyPair(config));
    auto pub = publicForm();
    // The connection is closed so that the next access reads the key file afresh and meets the
    // wrong key written below.
    sec::closeKeychainConnection();
    std::string key = readFile(keyPath());
    writeFile(keyPath(), std::string(32, '\x01'));
    auto refused = manager.createKeyPair(config);
    ASSERT_FALSE(refused);
    // A decoding failure has to stop the creation. Treated as "not found", it would lead to a new
    // pair in place of one that still exists.
    EXPECT_EQ(refused.error(), KeychainPasskeyError::creationFailed(
                                   fmt::format("Failed to retrieve private key, OSStatus: {}", sec::errSecDecode)));
    writeFile(keyPath(), key);
    // Closed again so that the restored key is picked up; the unchanged public bytes then prove
    // that the refused call did no damage.
    sec::closeKeychainConnection();
    ASSERT_TRUE(manager.createKeyPair(config));
    EXPECT_EQ(publicForm(), pub);
}

TEST_F(PasskeyTest, ListingPrintsOneLineAndNoKeyMaterial)
{
    platform::oslog::ScopedCapture logs;
    testing::internal::CaptureStdout();
    // Finding no items is still a success; the printed line is what tells the caller.
    ASSERT_TRUE(manager.allKeys(config));
    std::string none = testing::internal::GetCapturedStdout();
    EXPECT_EQ(none, "allKeys found no items for label org-1:project-1\n");

    ASSERT_TRUE(manager.createKeyPair(config));
    auto priv = manager.exportPrivateKeyData(config).value();
    // The private scalar starts after the 65 public bytes, at 65 to 96 of the 97.
    std::span<const uint8_t> scalar(priv.data() + 65, 32);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(manager.allKeys(config));
    std::string found = testing::internal::GetCapturedStdout();
    EXPECT_EQ(found.rfind("allKeys found: ", 0), 0u);
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), 1);
    EXPECT_EQ(found.back(), '\n');
    // The scalar is looked for as hex, Base64 and Base64 for URLs, both in the printed line and in
    // each captured log record.
    for (const std::string& secret : {hexOf(scalar), base64Encode(scalar), Encoding::base64ToB64url(base64Encode(scalar))}) {
        EXPECT_EQ(found.find(secret), std::string::npos);
        for (const auto& record : logs.records())
            EXPECT_EQ(record.message.find(secret), std::string::npos);
    }
    sec::closeKeychainConnection();
    std::string stored = storeBytes();
    // In the store the scalar is looked for as raw bytes.
    EXPECT_EQ(stored.find(std::string(scalar.begin(), scalar.end())), std::string::npos);
}
