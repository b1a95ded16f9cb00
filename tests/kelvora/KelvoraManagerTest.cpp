#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraManager.h"
#include "kelvora/OrgPublicKeys.h"

#include "platform/oslog/OSLog.h"
#include "platform/security/SecKey.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include "KelvoraTestSupport.h"

#include <thread>
#include <vector>

using namespace quiven;
using namespace quiven::kelvora_test;
namespace sec = platform::security;

namespace {

const std::string kLabel = "user-1:project-1";
const std::string kToken = "eyJhbGciOiJFUzI1NiJ9.eyJwcm9qZWN0IjoicC0xIn0.U0VDUkVULVNJR05BVFVSRQ";

Kelvora projectRecord(const std::string& label = kLabel) { return Kelvora{label, KelvoraDTO{"kv-1", kToken}}; }

}  // namespace

class KelvoraManagerTest : public KelvoraSandbox {
protected:
    KelvoraManager manager;

    PasskeyConfig config(const std::string& label = kLabel) { return manager.passkeyConfig(label).value(); }
    void createKeys(const std::string& label = kLabel)
    {
        auto created = manager.passkeyManager().createKeyPair(config(label));
        ASSERT_TRUE(created) << created.error().message();
    }
    void removeKey(const std::string& suffix, const std::string& label = kLabel)
    {
        ASSERT_EQ(sec::SecItemDelete({{sec::kSecClass, sec::kSecClassKey},
                                      {sec::kSecAttrApplicationTag, label + suffix},
                                      {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny}}),
                  sec::errSecSuccess);
    }
    int keyItems()
    {
        sec::Value result;
        sec::OSStatus status = sec::SecItemCopyMatching({{sec::kSecClass, sec::kSecClassKey},
                                                         {sec::kSecMatchLimit, sec::kSecMatchLimitAll},
                                                         {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny},
                                                         {sec::kSecReturnAttributes, true}},
                                                        &result);
        return status == sec::errSecSuccess ? int(result.asArray()->size()) : 0;
    }
};

TEST_F(KelvoraManagerTest, PasskeyConfigurationsFollowTheMode)
{
    EXPECT_EQ(KelvoraManager::projectKeyLabel("user-1", "project-1"), kLabel);
    EXPECT_EQ(manager.keychainMode(), KeychainMode::app);

    struct Case {
        KeychainMode mode;
        bool synchronizable;
        std::optional<std::string> group;
    } cases[] = {
        {KeychainMode::app, true, std::string(kTeamIDPrefix) + "com.quiven.passkeys"},
        {KeychainMode::appClip, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto made = KelvoraManager::passkeyConfig(kLabel, c.mode);
        ASSERT_TRUE(made);
        EXPECT_EQ(*made, PasskeyConfig(kLabel, c.synchronizable, c.group));
        EXPECT_EQ(made->curve, Crypto::Curve::p256);
        EXPECT_EQ(made->hash, Crypto::Hash::sha256);
        EXPECT_EQ(KelvoraManager(c.mode).passkeyConfig(kLabel), made);
    }

    setInfo(nlohmann::json::object());
    EXPECT_EQ(manager.passkeyConfig(kLabel).error(), KelvoraError::couldntFindTeamID());
    EXPECT_EQ(manager.passkeyConfig(kLabel).error().errorDescription(), "Missing TeamIDPrefix in Info.plist.");
    EXPECT_TRUE(KelvoraManager::passkeyConfig(kLabel, KeychainMode::appClip));
}

TEST_F(KelvoraManagerTest, TheKeyPairCheckNeedsXThenYThenThePrivateKey)
{
    EXPECT_FALSE(manager.keyPairCheck(config()));
    createKeys();
    EXPECT_TRUE(manager.keyPairCheck(config()));

    removeKey(":private");  // the private key, the last check
    EXPECT_FALSE(manager.keyPairCheck(config()));
    createKeys();
    removeKey(":public");  // step 1: no public key
    EXPECT_FALSE(manager.keyPairCheck(config()));

    // Step 1 again: a public key is found but yields no P-256 X (a P-384 key under the tag).
    createKeys();
    removeKey(":public");
    sec::SecError error;
    sec::SecKeyRef other = sec::SecKeyCreateRandomKey(
        {{sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom}, {sec::kSecAttrKeySizeInBits, 384}}, &error);
    ASSERT_TRUE(other) << error.description;
    ASSERT_EQ(sec::SecItemAdd({{sec::kSecClass, sec::kSecClassKey},
                               {sec::kSecValueRef, sec::SecKeyCopyPublicKey(other)},
                               {sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
                               {sec::kSecAttrApplicationTag, kLabel + ":public"},
                               {sec::kSecAttrSynchronizable, true},
                               {sec::kSecAttrAccessGroup, *config().accessGroup}},
                              nullptr),
              sec::errSecSuccess);
    EXPECT_TRUE(manager.passkeyManager().getPublicKey(config()));
    EXPECT_TRUE(manager.passkeyManager().getPrivateKey(config()));
    EXPECT_FALSE(manager.keyPairCheck(config()));
}

TEST_F(KelvoraManagerTest, DeletingWithoutARecordTouchesNothing)
{
    createKeys();
    ASSERT_TRUE(projectRecord("user-1:project-2").save(KeychainMode::app));
    EXPECT_EQ(manager.deleteKelvora("user-1", "project-1"), false);
    EXPECT_TRUE(manager.keyPairCheck(config()));
    EXPECT_EQ(storedItemCount(), 1);

    // The record half alone is refused before any key is touched.
    EXPECT_EQ(manager.deleteKelvoraData(kLabel, kLabel).error(), KelvoraError::couldntDeleteKelvoraData());
    EXPECT_EQ(manager.deleteKelvoraData(kLabel, kLabel).error().errorDescription(), "Failed to delete kelvora data.");
    EXPECT_TRUE(manager.keyPairCheck(config()));
}

TEST_F(KelvoraManagerTest, DeletingARecordTakesItsKeysAndLeavesTheStates)
{
    manager.updateState(ProjectSecurityState::noKelvora("user-1", "org-1", "project-1", manager.now()), "project-1");
    const auto before = manager.statesByProjectId();
    ASSERT_TRUE(projectRecord().save(KeychainMode::app));
    createKeys();
    createKeys("user-1:project-2");

    EXPECT_EQ(manager.deleteKelvora("user-1", "project-1"), true);
    EXPECT_FALSE(Kelvora::load("user-1", "project-1", KeychainMode::app));
    EXPECT_FALSE(manager.keyPairCheck(config()));
    EXPECT_TRUE(manager.keyPairCheck(config("user-1:project-2")));
    EXPECT_EQ(manager.statesByProjectId(), before);
}

TEST_F(KelvoraManagerTest, ARecordWithoutItsKeysIsDeletedAndThePasskeyFailureReported)
{
    struct Case {
        const char* name;
        std::vector<std::string> removed;
    } cases[] = {{"no keys", {":private", ":public"}}, {"no public key", {":public"}}, {"no private key", {":private"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(projectRecord().save(KeychainMode::app));
        createKeys();
        for (const auto& suffix : c.removed)
            removeKey(suffix);
        auto deleted = manager.deleteKelvora("user-1", "project-1");
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error(), KelvoraError::couldntDeletePaskey());
        EXPECT_EQ(deleted.error().errorDescription(), "Failed to delete passkey.");
        EXPECT_FALSE(Kelvora::load("user-1", "project-1", KeychainMode::app));
        EXPECT_EQ(keyItems(), 0);  // the remaining key went too
    }
}

TEST_F(KelvoraManagerTest, WithoutATeamIDPrefixTheRecordGoesAndTheKeysCannotBeNamed)
{
    setInfo(nlohmann::json::object());
    ASSERT_TRUE(projectRecord().save(KeychainMode::app));
    EXPECT_EQ(manager.deleteKelvora("user-1", "project-1").error(), KelvoraError::couldntFindTeamID());
    EXPECT_FALSE(Kelvora::load("user-1", "project-1", KeychainMode::app));
}

TEST_F(KelvoraManagerTest, StatesChangeOnTheMainThreadAndObserversAreTold)
{
    EXPECT_EQ(manager.cachedState("project-1"), std::nullopt);
    EXPECT_TRUE(manager.statesByProjectId().empty());

    std::vector<KelvoraManager::StateTable> seen;
    auto subscription = manager.statesByProjectIdPublisher().sink([&](const KelvoraManager::StateTable& t) {
        seen.push_back(t);
    });
    auto first = ProjectSecurityState::noKelvora("user-1", "org-1", "project-1", manager.now());
    auto second = ProjectSecurityState::storedKelvora("user-1", "org-1", "project-1", KelvoraSignatureState::valid, true,
                                                      ProjectSecurityState::CloudStatus{false, false}, manager.now());
    manager.updateState(first, "project-1");
    EXPECT_EQ(manager.cachedState("project-1"), first);
    manager.updateState(second, "project-1");
    manager.updateState(first, "project-2");
    EXPECT_EQ(manager.cachedState("project-1"), second);
    EXPECT_EQ(manager.statesByProjectId().size(), 2u);
    ASSERT_EQ(seen.size(), 4u);  // the empty table first, then every change
    EXPECT_TRUE(seen[0].empty());
    EXPECT_EQ(seen[1].at("project-1"), first);
    EXPECT_EQ(seen[2].at("project-1"), second);
    EXPECT_EQ(seen[3], manager.statesByProjectId());
}

TEST_F(KelvoraManagerTest, StatesChangedOffTheMainThreadStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto state = ProjectSecurityState::noKelvora("user-1", "org-1", "project-1", manager.now());
    EXPECT_DEATH(std::thread([&] { manager.updateState(state, "project-1"); }).join(), "runs elsewhere");
    EXPECT_EQ(manager.cachedState("project-1"), std::nullopt);
}

TEST_F(KelvoraManagerTest, TheDebugDumpListsAccountsButNoSecret)
{
    ASSERT_TRUE(projectRecord().save(KeychainMode::app));
    ASSERT_TRUE((OrgPublicKeys{"org-1", 1, {}}.save(KeychainMode::app)));
    ASSERT_TRUE(projectRecord("user-1:project-9").save(KeychainMode::appClip));
    ASSERT_TRUE(KeychainPersistence::saveToKeychain("hunter2", "guid-1", KeychainItem::password));
    createKeys();
    const std::string x = manager.passkeyManager().publicKeyX(config()).value().value();

    platform::oslog::ScopedCapture log;
    ::testing::internal::CaptureStdout();
    manager.debugDumpKeys("user-1", "project-1");
    const std::string printed = ::testing::internal::GetCapturedStdout();

    const std::string group = std::string(kTeamIDPrefix) + "com.quiven.kelvora";
    for (const std::string& line :
         {"[general] Kelvora item -> account: user-1:project-1:kelvora, sync: true, accessGroup: " + group,
          "[general] Kelvora item -> account: org-1:org-public-keys, sync: true, accessGroup: " + group,
          "[general] Kelvora item -> account: user-1:project-9:kelvora, sync: false, accessGroup: " + sec::accessGroups().front()})
        EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_EQ(log.records().size(), 3u);
    for (const auto& r : log.records())
        EXPECT_EQ(r.type, platform::oslog::Type::Debug);
    EXPECT_EQ(printed.rfind("allKeys found: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);

    std::string everything = printed;
    for (const auto& r : log.records())
        everything += r.message;
    for (const std::string& secret : {kToken, std::string("hunter2"), x, std::string("U0VDUkVULVNJR05BVFVSRQ")})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
}

TEST_F(KelvoraManagerTest, TheDebugDumpOfAProjectWithoutARecordListsNothing)
{
    ASSERT_TRUE(projectRecord("user-1:project-2").save(KeychainMode::app));
    platform::oslog::ScopedCapture log;
    ::testing::internal::CaptureStdout();
    manager.debugDumpKeys("user-1", "project-1");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Only the record's absence, as every load logs it.
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_TRUE(log.contains("Kelvora retrieval failed for user-1:project-1"));

    // Without a TeamIDPrefix the passkey part cannot be named; the items are still listed.
    setInfo(nlohmann::json::object());
    ASSERT_TRUE(projectRecord().save(KeychainMode::app));
    log.clear();
    manager.debugDumpKeys("user-1", "project-1");
    EXPECT_TRUE(log.contains("[general] Failed to create passkey config for debug dump"));
    EXPECT_TRUE(log.contains("Kelvora item -> account: user-1:project-1:kelvora, sync: true"));
}
