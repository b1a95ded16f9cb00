#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraItem.h"
#include "kelvora/KeychainMode.h"

#include "platform/oslog/OSLog.h"
#include "security/KeychainPersistence.h"

#include "KelvoraTestSupport.h"

using namespace quiven;
using namespace quiven::kelvora_test;
namespace sec = platform::security;

namespace {

Kelvora record(const std::string& label, const std::string& id = "kv-1")
{
    return Kelvora{label, KelvoraDTO{id, "eyJhbGciOiJFUzI1NiJ9.eyJwcm9qIjoicCJ9.c2lnbmF0dXJl"}};
}

std::string groupOf(const sec::Dictionary& item)
{
    auto it = item.find(sec::kSecAttrAccessGroup);
    return it != item.end() && it->second.asString() ? *it->second.asString() : "";
}

bool syncedOf(const sec::Dictionary& item)
{
    auto it = item.find(sec::kSecAttrSynchronizable);
    return it != item.end() && it->second.asBool() && *it->second.asBool();
}

}  // namespace

class KelvoraRecordTest : public KelvoraSandbox {};

TEST_F(KelvoraRecordTest, AppRecordsAreSynchronisedInTheTeamGroup)
{
    ASSERT_TRUE(record("user-1:project-1").save(KeychainMode::app));

    auto item = storedItem("user-1:project-1:kelvora");
    ASSERT_TRUE(item);
    EXPECT_EQ(*item->at(sec::kSecAttrService).asString(), "com.quiven.kelvora");
    EXPECT_EQ(groupOf(*item), std::string(kTeamIDPrefix) + "com.quiven.kelvora");
    EXPECT_TRUE(syncedOf(*item));
    const sec::Bytes& value = *item->at(sec::kSecValueData).asBytes();
    EXPECT_EQ(std::string(value.begin(), value.end()),
              R"({"kv_id":"kv-1","kelvora":"eyJhbGciOiJFUzI1NiJ9.eyJwcm9qIjoicCJ9.c2lnbmF0dXJl"})");

    EXPECT_EQ(Kelvora::load("user-1", "project-1", KeychainMode::app), record("user-1:project-1"));

    // Saving again replaces the value of the one item.
    ASSERT_TRUE(record("user-1:project-1", "kv-2").save(KeychainMode::app));
    EXPECT_EQ(storedItemCount(), 1);
    EXPECT_EQ(Kelvora::load("user-1", "project-1", KeychainMode::app)->kelvoraDTO.id, "kv-2");
}

TEST_F(KelvoraRecordTest, AppClipRecordsHaveNoGroupAndAreReadFromEitherCopy)
{
    EXPECT_EQ(KelvoraItem::kelvora(KeychainMode::appClip).accessGroup(), std::nullopt);
    ASSERT_TRUE(record("user-1:project-1").save(KeychainMode::appClip));
    auto item = storedItem("user-1:project-1:kelvora");
    ASSERT_TRUE(item);
    EXPECT_FALSE(syncedOf(*item));
    EXPECT_EQ(groupOf(*item), sec::accessGroups().front());  // where items without a group land

    // A synchronised copy (as the full applications write them) is read in this mode too...
    ASSERT_TRUE(record("user-1:project-2").save(KeychainMode::app));
    EXPECT_TRUE(Kelvora::load("user-1", "project-1", KeychainMode::appClip));
    EXPECT_TRUE(Kelvora::load("user-1", "project-2", KeychainMode::appClip));
    // ...while the full applications see only synchronised copies.
    EXPECT_FALSE(Kelvora::load("user-1", "project-1", KeychainMode::app));
}

TEST_F(KelvoraRecordTest, WithoutATextTeamIDPrefixAppRecordsHaveNoGroupAtAll)
{
    for (nlohmann::json info : {nlohmann::json::object(), nlohmann::json{{"TeamIDPrefix", 42}},
                                nlohmann::json{{"TeamIDPrefix", nullptr}}}) {
        setInfo(info);
        SCOPED_TRACE(info.dump());
        EXPECT_EQ(kelvoraAccessGroup(KeychainMode::app), std::nullopt);
        EXPECT_EQ(passkeyAccessGroup(KeychainMode::app), std::nullopt);
        ASSERT_TRUE(record("user-1:project-1").save(KeychainMode::app));
        auto item = storedItem("user-1:project-1:kelvora");
        ASSERT_TRUE(item);
        // Not the bare service name, as the keychain store's own groups would fall back to.
        EXPECT_EQ(groupOf(*item), sec::accessGroups().front());
        EXPECT_TRUE(syncedOf(*item));
        EXPECT_TRUE(Kelvora::load("user-1", "project-1", KeychainMode::app));
        ASSERT_TRUE(Kelvora::delete_("user-1:project-1", KeychainMode::app));
    }
    // The groups are read afresh on every use.
    setInfo({{"TeamIDPrefix", "NEXT."}});
    EXPECT_EQ(kelvoraAccessGroup(KeychainMode::app), "NEXT.com.quiven.kelvora");
    EXPECT_EQ(passkeyAccessGroup(KeychainMode::app), "NEXT.com.quiven.passkeys");
    EXPECT_EQ(passkeyAccessGroup(KeychainMode::appClip), std::nullopt);
}

TEST_F(KelvoraRecordTest, LoadingGivesNoneForEveryProblemAndLogsWhatWasRead)
{
    platform::oslog::ScopedCapture log;
    EXPECT_FALSE(Kelvora::load("", "project-1", KeychainMode::app));
    EXPECT_FALSE(Kelvora::load("user-1", "", KeychainMode::app));
    EXPECT_FALSE(log.contains("Kelvora retrieval failed"));

    EXPECT_FALSE(Kelvora::load("user-1", "missing", KeychainMode::app));
    EXPECT_TRUE(log.contains("[general] Kelvora retrieval failed for user-1:missing with error: "
                             "Could not find the requested item in Keychain."));

    struct Case {
        const char* stored;
        const char* error;
    } cases[] = {
        {"not json", "$: not valid JSON"},
        {R"({"kv_id":"kv-1"})", "$.kelvora: required key is missing"},
        {R"({"kv_id":1,"kelvora":"t"})", "$.kv_id: expected text, found an integer"},
        {R"(["kv-1","t"])", "$: expected an object, found an array"},
    };
    for (const auto& c : cases) {
        log.clear();
        ASSERT_TRUE(KeychainPersistence::saveToKeychain(c.stored, "user-1:bad", KelvoraItem::kelvora(KeychainMode::app)));
        EXPECT_FALSE(Kelvora::load("user-1", "bad", KeychainMode::app)) << c.stored;
        EXPECT_TRUE(log.contains(std::string("Kelvora retrieval failed for user-1:bad with error: ") + c.error)) << c.stored;
    }
}

TEST_F(KelvoraRecordTest, RecordsWithoutALabelOrUTF8TextAreRefusedAndNothingIsWritten)
{
    auto unlabelled = record("").save(KeychainMode::app);
    ASSERT_FALSE(unlabelled);
    EXPECT_EQ(unlabelled.error(), KelvoraStorageFailure(KelvoraStorageError::missingKeychainLabel));
    EXPECT_EQ(Kelvora::delete_("", KeychainMode::app).error(),
              KelvoraStorageFailure(KelvoraStorageError::missingKeychainLabel));

    Kelvora broken{"user-1:project-1", KelvoraDTO{"kv-1", std::string("tok\xff\xfe", 5)}};
    auto notText = broken.save(KeychainMode::app);
    ASSERT_FALSE(notText);
    EXPECT_EQ(notText.error(), KelvoraStorageFailure(KeychainError::dataConversionError()));
    EXPECT_EQ(storedItemCount(), 0);

    EXPECT_EQ(Kelvora::delete_("user-1:project-1", KeychainMode::app).error(),
              KelvoraStorageFailure(KeychainError::itemNotFoundError()));
}
