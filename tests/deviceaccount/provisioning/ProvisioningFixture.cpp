#include "ProvisioningFixture.h"
#include "platform/oslog/Immortal.h"

#include "platform/bundle/Bundle.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/security/KeychainLocation.h"
#include "support/MockEnvironments.h"
#include "support/QtApplication.h"

#include <QCoreApplication>
#include <QUuid>

#include <atomic>
#include <cstdlib>

using nlohmann::json;

namespace {

constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";

}  // namespace

void ProvisioningFixture::SetUpTestSuite()
{
    DriverClientFixture::SetUpTestSuite();
    // SetUpTestSuite runs for each suite that derives from this fixture, while the initialiser of
    // a static local runs once per process, so later suites reuse the application, the executor
    // and the mock.
    static const bool ready = [] {
        quiven::test::ensureQtApplication<QCoreApplication>();
#ifdef QUIVEN_SIM_TOOL
        ::setenv("QUIVEN_DISK_TOOL", QUIVEN_SIM_TOOL, 1);
#endif
        platform::dispatch::installQtMainExecutor();
        mock();
        return true;
    }();
    (void)ready;
}

sim::cloud::CloudMock& ProvisioningFixture::mock()
{
    // Never destroyed, as the identity tests' service (see DeviceIdentityFixture::mock).
    static const platform::oslog::Immortal<std::unique_ptr<sim::cloud::CloudMock>> shared(
        quiven::test::startPointedMock("qv-provisioning-env", kClient));
    // The first star reaches the unique_ptr inside the Immortal, the second the mock it owns.
    return **shared;
}

json ProvisioningFixture::control(json request) { return mock().control(request); }

void ProvisioningFixture::inject(json injection)
{
    // Overwrites any "op" the caller passed. The assertion below returns from this function only,
    // so a calling test carries on after a refused injection, marked as failed.
    injection["op"] = "inject";
    json answer = control(injection);
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}

void ProvisioningFixture::SetUp() { setUpWith({}); }

void ProvisioningFixture::setUpWith(const std::function<void(json&)>& edit)
{
    keychain_ = quiven::test::temporaryFolder("qv-provisioning-keychain");
    platform::security::setKeychainDirectory((keychain_ / "keychain").string());
    platform::bundle::installMain({"com.quiven.test", {{"TeamIDPrefix", "T3AMID."}}, "", ""});

    // The stand-in with the socket its disk tool reaches it on, for the format script.
    platform::oslog::setStoreDirectory("");
    sim::Harness::Options options;
    options.scenario = scenario(edit);
    options.toolSocket = true;
    harness = sim::Harness::start(options);
    ASSERT_TRUE(harness);
    client = quiven::DriverClient::create("main", nullptr, true);
    dorvex = kDorvex;
    // The LBA formats arrive after the device does.
    ASSERT_TRUE(eventually([&] { return client->connectedDevicesPrivate().count(dorvex) &&
                                        client->connectedDevicesPrivate().at(dorvex)->lbaFormats().has_value(); }));
    const json state = harness->control({{"op", "state"}});
    for (const auto& d : state["devices"]) {
        json added = control({{"op", "device.add"}, {"fguid", d["fguid"]}, {"publicKey", d["publicKey"]}});
        ASSERT_FALSE(added.contains("error")) << added.dump();
    }

    static std::atomic<int> serial{0};
    orgId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    email = "pv" + std::to_string(++serial) + "@provisioning.test";
    const json user = control({{"op", "user.add"}, {"email", email}, {"password", kPassword}, {"org", orgId}, {"admin", true}});
    ASSERT_FALSE(user.contains("error")) << user.dump();
    userId = user["user_id"];

    manager = quiven::UserAccountManager::create({quiven::NetworkEnvironment::development, nullptr, nullptr});
    await(manager->waitForRestore());
    auto signed_ = await(manager->signIn(email, kPassword));
    ASSERT_TRUE(signed_);
    auto project = await(manager->api().client().createProject(orgId, quiven::CreateProjectRequestDTO{"Survey", "", {}, 0, {}}));
    ASSERT_TRUE(project);
    projectId = project->projectId;
    // Creating the project needed a session, so a signed-out fixture signs out only here and still
    // has a valid orgId and projectId.
    if (!signedIn())
        manager->signOut();

    service = quiven::ProvisioningService::create(client, manager);
    // Remembers the last sequence number the mock has logged, or 0 for an empty log. requests()
    // passes it as "since", which keeps the sign-in and project creation above out of a test's
    // counts.
    const json log = control({{"op", "log"}});
    start_ = log["entries"].empty() ? 0 : log["entries"].back()["seq"].get<uint64_t>();
    harness->requests().clear();
}

void ProvisioningFixture::TearDown()
{
    // An injected switch that no request used up would otherwise reach the next test through the
    // shared mock.
    control({{"op", "inject"}, {"clear", true}});
    quiven::ProvisioningService::setProgressPresenter(nullptr);
    service.reset();
    // A failed assertion in setUpWith returns early and can leave the manager null.
    if (manager)
        manager->signOut();
    manager.reset();
    DriverClientFixture::TearDown();
    platform::bundle::installMain({});
    platform::security::setKeychainDirectory({});
    // With an error_code, remove_all reports a failure there instead of throwing out of teardown.
    std::error_code ec;
    std::filesystem::remove_all(keychain_, ec);
}

json ProvisioningFixture::orgControl(const std::string& op, json args)
{
    args["op"] = "org." + op;
    args["org"] = orgId;
    json answer = control(args);
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    return answer;
}

std::vector<json> ProvisioningFixture::requests(const std::string& route) const
{
    json ask = {{"op", "log"}, {"since", start_}};
    if (!route.empty())
        ask["route"] = route;
    std::vector<json> out;
    const json log = mock().control(ask);
    for (const auto& e : log["entries"])
        out.push_back(e);
    return out;
}

std::vector<nlohmann::ordered_json> ProvisioningFixture::documents(uint8_t opcode, std::optional<uint32_t> cdw10) const
{
    std::vector<nlohmann::ordered_json> out;
    // Without cdw10 the opcode alone decides; with it the whole first command word must match. The
    // last argument of parse turns exceptions off, so text that is not JSON gives a discarded
    // value in the list. ordered_json keeps the keys in the order they were sent.
    for (const auto& r : harness->requests().all())
        if (r.opcode == opcode && (!cdw10 || r.cdw[0] == *cdw10))
            out.push_back(nlohmann::ordered_json::parse(r.text(), nullptr, false));
    return out;
}

json ProvisioningFixture::deviceState(const std::string& fguid) const
{
    const json state = harness->control({{"op", "state"}});
    for (const auto& d : state["devices"])
        if (d["fguid"] == fguid)
            return d;
    // An unknown fguid gives a null JSON value, not an error.
    return {};
}
