/*
 * Gives each cloud test its own keychain directory, organisation, signed-in admin and project, and
 * the helpers that store an issued Kelvora, count requests and switch organisation keys. The order
 * in SetUp matters: the user must exist before the sign-in, and the service needs the token before
 * it creates the project. The log position is read last, so that requests counts from the end of
 * the preparation.
 */
#include "KelvoraCloudTest.h"

#include "cloud/signin/CloudSignIn.h"
#include "platform/bundle/Bundle.h"
#include "platform/security/KeychainLocation.h"

#include <QUuid>

#include <atomic>
#include <cstdlib>

using namespace quiven;
using Json = nlohmann::json;

void KelvoraCloudTest::SetUp()
{
    ApiTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-kelvora-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so pattern names the new directory
    // only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    keychain_ = pattern;
    platform::security::setKeychainDirectory((keychain_ / "keychain").string());
    platform::bundle::installMain({"com.quiven.test", {{"TeamIDPrefix", "T3AMID."}}, "", ""});

    // Shared by the tests of the process, so that each SetUp signs in under a different email.
    static std::atomic<int> serial{0};
    orgId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    email = "kv" + std::to_string(++serial) + "@kelvora.test";
    const Json user = control({{"op", "user.add"}, {"email", email}, {"password", kPassword}, {"org", orgId}, {"admin", true}});
    ASSERT_FALSE(user.contains("error")) << user.dump();
    userId = user["user_id"];

    auto token = await(getUserAccessTokenAsync(email, kPassword, NetworkEnvironment::development));
    ASSERT_TRUE(token) << localizedDescription(token.error());
    accessToken = *token;
    service().updateAccessToken(accessToken);
    auto project = await(service().createProject(orgId, CreateProjectRequestDTO{"Survey", "", {}, 0, {}}));
    ASSERT_TRUE(project);
    projectId = project->projectId;
    const Json log = control({{"op", "log"}});
    start_ = log["entries"].empty() ? 0 : log["entries"].back()["seq"].get<uint64_t>();
}

void KelvoraCloudTest::TearDown()
{
    platform::bundle::installMain({});
    platform::security::setKeychainDirectory({});
    // With an error code, remove_all reports a failed removal there instead of throwing, and the
    // base TearDown still runs.
    std::error_code ec;
    std::filesystem::remove_all(keychain_, ec);
    ApiTest::TearDown();
}

std::optional<Kelvora> KelvoraCloudTest::stored() const { return Kelvora::load(userId, projectId, KeychainMode::app); }

Kelvora KelvoraCloudTest::storeIssued()
{
    const PasskeyConfig config = passkey();
    EXPECT_TRUE(manager.passkeyManager().createKeyPair(config));
    // The request carries the hash of the pair just made, which ties the issued Kelvora to the
    // passkey left in the keychain.
    const std::string hash = manager.passkeyManager().hashStr(config).value().value();
    auto issued = await(service().generateKelvora(projectId, orgId, KelvoraRequestDTO{label(), hash}));
    EXPECT_TRUE(issued);
    // EXPECT goes on after a failure, and ASSERT cannot be used in a function that returns a
    // value, so an empty DTO takes the place of a failed issue.
    Kelvora record{label(), issued ? *issued : KelvoraDTO{}};
    EXPECT_TRUE(record.save(KeychainMode::app));
    return record;
}

size_t KelvoraCloudTest::requests(const std::string& route)
{
    return control({{"op", "log"}, {"since", start_}, {"route", route}})["entries"].size();
}

Json KelvoraCloudTest::orgControl(const std::string& op, Json args)
{
    args["op"] = "org." + op;
    args["org"] = orgId;
    Json answer = control(args);
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    return answer;
}
