// Taking over the records of the lightweight companion client: what is moved, what is left and
// what a second look finds.
#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraManager.h"

#include "platform/oslog/OSLog.h"
#include "platform/security/SecKey.h"

#include "KelvoraTestSupport.h"

#include <thread>

using namespace quiven;
using namespace quiven::kelvora_test;
namespace sec = platform::security;

namespace {

const std::string kClipUser = "user-1", kClipProject = "project-1", kClipLabel = "user-1:project-1";

Kelvora clipRecord(const std::string& id) { return Kelvora{kClipLabel, KelvoraDTO{id, "token-" + id}}; }

}  // namespace

class KelvoraAppClipTest : public KelvoraSandbox {
protected:
    KelvoraManager app{KeychainMode::app};
    KelvoraManager clip{KeychainMode::appClip};

    PasskeyConfig appConfig() { return app.passkeyConfig(kClipLabel).value(); }
    PasskeyConfig clipConfig() { return clip.passkeyConfig(kClipLabel).value(); }
    // A record and complete key pair in the storage of the manager's mode.
    void store(const KelvoraManager& m, const std::string& id)
    {
        ASSERT_TRUE(clipRecord(id).save(m.keychainMode()));
        ASSERT_TRUE(m.passkeyManager().createKeyPair(m.passkeyConfig(kClipLabel).value()));
    }
    static void removeKeyItem(const std::string& suffix, bool synchronised)
    {
        ASSERT_EQ(sec::SecItemDelete({{sec::kSecClass, sec::kSecClassKey},
                                      {sec::kSecAttrApplicationTag, kClipLabel + suffix},
                                      {sec::kSecAttrSynchronizable, synchronised}}),
                  sec::errSecSuccess);
    }
    // The item of the record in one storage only: synchronised (`app`) or not (App Clip).
    static std::optional<std::string> storedId(bool synchronised)
    {
        sec::Value result;
        if (sec::SecItemCopyMatching({{sec::kSecClass, sec::kSecClassGenericPassword},
                                      {sec::kSecAttrService, KelvoraItem::kService},
                                      {sec::kSecAttrAccount, kClipLabel + ":kelvora"},
                                      {sec::kSecAttrSynchronizable, synchronised},
                                      {sec::kSecReturnData, true}},
                                     &result) != sec::errSecSuccess)
            return std::nullopt;
        const sec::Bytes& bytes = *result.asBytes();
        return nlohmann::json::parse(bytes.begin(), bytes.end()).value("kv_id", "");
    }
    static int keyItems(bool synchronised)
    {
        sec::Value result;
        if (sec::SecItemCopyMatching({{sec::kSecClass, sec::kSecClassKey},
                                      {sec::kSecAttrSynchronizable, synchronised},
                                      {sec::kSecMatchLimit, sec::kSecMatchLimitAll},
                                      {sec::kSecReturnAttributes, true}},
                                     &result) != sec::errSecSuccess)
            return 0;
        return int(result.asArray()->size());
    }
};

TEST_F(KelvoraAppClipTest, NothingMovesInAppClipModeOrOverAUsableAppPair)
{
    store(clip, "kv-clip");
    EXPECT_EQ(clip.migrateFromAppClip(kClipUser, kClipProject).value(), false);
    EXPECT_EQ(storedId(false), "kv-clip");

    store(app, "kv-app");
    EXPECT_EQ(app.migrateFromAppClip(kClipUser, kClipProject).value(), false);
    EXPECT_EQ(storedId(true), "kv-app");
    EXPECT_EQ(storedId(false), "kv-clip") << "the App Clip record stays";
    EXPECT_EQ(keyItems(false), 2);
}

TEST_F(KelvoraAppClipTest, AnIncompleteAppPairIsReplacedByTheAppClipOnes)
{
    store(clip, "kv-clip");
    const std::string clipX = clip.passkeyManager().publicKeyX(clipConfig()).value().value();
    store(app, "kv-app");
    removeKeyItem(":private", true);

    platform::oslog::ScopedCapture log;
    auto moved = app.migrateFromAppClip(kClipUser, kClipProject);
    ASSERT_TRUE(moved) << describe(moved.error());
    EXPECT_TRUE(*moved);
    EXPECT_TRUE(log.contains("[kelvora] Kelvora migrated from App Clip storage for projectId=project-1"));

    EXPECT_EQ(storedId(true), "kv-clip") << "the App Clip record, unchanged, in `app` storage";
    EXPECT_EQ(storedId(false), std::nullopt);
    EXPECT_EQ(keyItems(false), 0);
    EXPECT_EQ(keyItems(true), 2);
    EXPECT_TRUE(app.keyPairCheck(appConfig()));
    EXPECT_EQ(app.passkeyManager().publicKeyX(appConfig()).value(), clipX) << "the App Clip pair, moved";
    // The moved pair still signs what its public half verifies.
    auto payload = app.unlockPayload(*Kelvora::load(kClipUser, kClipProject, KeychainMode::app), std::vector<uint8_t>{1, 2});
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->publicKeyX, clipX);

    EXPECT_EQ(app.migrateFromAppClip(kClipUser, kClipProject).value(), false) << "nothing left to move";
}

TEST_F(KelvoraAppClipTest, AnAppClipRecordWithoutItsPrivateKeyStays)
{
    store(clip, "kv-clip");
    removeKeyItem(":private", false);
    platform::oslog::ScopedCapture log;
    EXPECT_EQ(app.migrateFromAppClip(kClipUser, kClipProject).value(), false);
    EXPECT_TRUE(log.contains("[kelvora] Kelvora migration skipped; App Clip keypair missing for projectId=project-1"));
    EXPECT_EQ(storedId(false), "kv-clip");
    EXPECT_EQ(storedId(true), std::nullopt);

    EXPECT_EQ(app.migrateFromAppClip(kClipUser, "project-2").value(), false) << "no App Clip record";
}

TEST_F(KelvoraAppClipTest, WithoutTeamIDPrefixNothingIsMoved)
{
    store(clip, "kv-clip");
    setInfo(nlohmann::json::object());
    auto moved = app.migrateFromAppClip(kClipUser, kClipProject);
    ASSERT_FALSE(moved);
    EXPECT_EQ(std::get<KelvoraError>(moved.error()), KelvoraError::couldntFindTeamID());
    EXPECT_EQ(storedId(false), "kv-clip");
}

TEST_F(KelvoraAppClipTest, TwoMovesOfOneProjectAtOnceMoveItOnce)
{
    store(clip, "kv-clip");
    std::expected<bool, KelvoraMigrationFailure> results[2];
    std::thread a([&] { results[0] = app.migrateFromAppClip(kClipUser, kClipProject); });
    std::thread b([&] { results[1] = KelvoraManager().migrateFromAppClip(kClipUser, kClipProject); });
    a.join();
    b.join();
    ASSERT_TRUE(results[0] && results[1]);
    EXPECT_NE(*results[0], *results[1]) << "one moves, the other finds it moved";
    EXPECT_EQ(storedId(true), "kv-clip");
    EXPECT_EQ(storedId(false), std::nullopt);
    EXPECT_TRUE(app.keyPairCheck(appConfig()));
    EXPECT_EQ(keyItems(true), 2);
}
