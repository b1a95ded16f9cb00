// A project's container from sign-in to its mount again after a power cycle, against the two
// daemons, `quiven-sim` and `quiven-cloud-mock` (over TLS), with the real account manager,
// driver client and provisioning service in this process: sign in, register the Dorvex, provision it, create
// a project (locked on the device), see a passkey container of it refused, unlock, create and
// mount it; unplug and plug (the device locks its projects again), see the attach refused,
// unlock with the stored Kelvora and attach and mount. Neither daemon's output nor any log holds
// the password, a token, the claim or a signature.
#include "account/UserAccountManager.h"
#include "deviceaccount/registration/DriverClientRegistrationService.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "driverclient/OperationFrame.h"
#include "logpages/LogSpace.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/oslog/OSLog.h"
#include "kelvora/Kelvora.h"
#include "support/Daemon.h"
#include "support/MockEnvironments.h"
#include "support/ProcessEventsUntil.h"
#include "support/QtApplication.h"
#include "support/TemporaryDefaults.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>

using nlohmann::json;
using quiven::test::Daemon;
using quiven::test::run;
namespace fs = std::filesystem;

namespace {

// Handed to the environment table as the client id when SetUp() points it at the mock cloud.
constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";
constexpr const char* kEmail = "lead@e2e.test";
// This goes through a shell between single quotes when the user is added, so it must not contain a
// single quote.
constexpr const char* kPassword = "E2e-pr0ject-pass!";

// Turns the Qt event loop until the task is done, so callbacks that arrive on the main thread can
// still run while the test waits.
template <class T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Processes events while it waits, which the client's notifications need in order to arrive. The
// limit is 30 seconds because the changes come from other processes.
bool eventually(const std::function<bool()>& condition)
{
    return quiven::test::processEventsUntil(condition, std::chrono::seconds(30));
}

// Joins the contents of every regular file below the folder. With the error code overload a
// missing folder gives an empty string instead of an exception, so a search for something absent
// would succeed on it; the test therefore looks for known lines first.
std::string readAll(const fs::path& folder)
{
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return all;
}

// Runs both daemons as child processes, and asks them about their state through their own command
// lines. The checks on the device thus rest on what it holds, not on what the client in this
// process reports.
class ProjectRound : public ::testing::Test {
protected:
    // The order matters: the environment variables are set before the daemons start, which inherit
    // them, and the application exists before the executor is installed on it. A failed ASSERT
    // leaves SetUp() early, so TearDown() has to cope with parts that were not made.
    void SetUp() override
    {
        quiven::test::useTemporaryDefaults("qv-provisioning-e2e");
        quiven::test::ensureQtApplication<QCoreApplication>();
        platform::dispatch::installQtMainExecutor();
        root = quiven::test::temporaryFolder("qv-provisioning-e2e");
        for (const char* sub : {"run", "log", "keychain"})
            fs::create_directories(root / sub);
        ::setenv("QUIVEN_SIM_SOCKET", (root / "run/sim.sock").c_str(), 1);
        ::setenv("QUIVEN_CLOUD_SOCKET", (root / "run/cloud.sock").c_str(), 1);
        ::setenv("QUIVEN_LOG_DIR", (root / "log").c_str(), 1);
        // This process logs into the same folder that the daemons are given, so one readAll() at
        // the end covers the logs of all three.
        platform::oslog::setStoreDirectory((root / "log").string());
        ::setenv("QUIVEN_SIM_ROOT", (root / "root").c_str(), 1);
        ::setenv("QUIVEN_KEYCHAIN_DIR", (root / "keychain").c_str(), 1);
        ::setenv("QUIVEN_DISK_TOOL", QUIVEN_SIM_EXE, 1);
        platform::bundle::installMain({"com.quiven.test", {{"TeamIDPrefix", "T3AMID."}}, "", ""});

        simd.start({QUIVEN_SIM_EXE, "serve", "--root", (root / "root").string()});
        // The first line of output shows that the daemon is listening; the sim() calls that follow
        // depend on it.
        ASSERT_NE(simd.first.find("listening on"), std::string::npos) << simd.first;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the cloud daemon is told to read its devices from it.
        std::ofstream(root / "sim-state.json") << sim("state");
        // Over TLS, as the programs reach the cloud: the table trusts the CA the daemon made.
        cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--tls", "--auth-port", "0", "--api-port", "0", "--devices-from",
                     (root / "sim-state.json").string()});
        // The mock's first line is a JSON record. Anything else parses to a discarded value, for
        // which contains() is false, so a daemon that failed to start shows its output here
        // instead of throwing.
        ASSERT_TRUE(json::parse(cloud.first, nullptr, false).contains("ca")) << cloud.first;
        ASSERT_TRUE(quiven::test::pointEnvironmentsAtDaemon(cloud.first, (root / "environments.json").string(), kClient))
            << cloud.first;
        const json user = json::parse(mock(std::string("user add --email ") + kEmail + " --password '" + kPassword + "'"));
        orgId = user["org_id"];
        // Kept for the end of the test, where the stored Kelvora is looked up by user and project.
        userId = user["user_id"];
        const json state = json::parse(sim("state"));
        for (const auto& d : state["devices"])
            if (d["platform"] == "quiven-dorvex")
                dorvex = d["fguid"];
        ASSERT_FALSE(dorvex.empty());
    }
    void TearDown() override
    {
        // The service and the registration were created with the client, so they are let go before
        // it. The references are dropped in the reverse order of their making, and pointers the
        // test has already reset do no harm.
        service.reset();
        registration.reset();
        if (client) {
            // The queue is copied out before the client is released. The empty block then waits
            // until the work queued before it has run, so that none of it outlasts the manager and
            // the folder removed below.
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        manager.reset();
        if (cloud.pid > 0)
            mock("stop");
        // The bundle is global to the process, so the entry made in SetUp() is replaced by an
        // empty one.
        platform::bundle::installMain({});
        // With an error code, a file that cannot be removed does not throw out of TearDown().
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string sim(const std::string& args) { return run(std::string(QUIVEN_SIM_EXE) + " " + args); }
    std::string mock(const std::string& args) { return run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " " + args); }
    // Asks the daemon afresh on each call, so a value kept from before an unlock or a replug is
    // out of date. An unknown device gives null.
    json device()
    {
        const json state = json::parse(sim("state"));
        for (const auto& d : state["devices"])
            if (d["fguid"] == dorvex)
                return d;
        return {};
    }
    json container(const std::string& nguid)
    {
        // The record is held in a local because the loop runs over a reference into it; looping
        // over a member of the returned temporary could leave that reference dangling.
        const json d = device();
        for (const auto& n : d["namespaces"])
            if (n["nguid"] == nguid)
                return n;
        return {};
    }
    bool mounted(const std::string& nguid)
    {
        const json state = json::parse(sim("state"));
        const json c = container(nguid);
        for (const auto& v : c["volumes"])
            for (const auto& m : state["volumes"])
                if (m["uuid"] == v["uuid"])
                    return true;
        return false;
    }
    // Looks at the first project only, which is enough while the test creates a single one; before
    // that, at(0) throws.
    bool locked() { return device()["projects"].at(0)["locked"]; }
    // Counts the requests in the cloud's own log for the route that issues a Kelvora. An unlock
    // that uses the stored one leaves the number as it was.
    size_t kelvorasIssued()
    {
        return json::parse(mock("log --route '/projects/v1/project/{project}/auth/kelvora'"))["entries"].size();
    }
    // The test makes this same request twice, with the project locked and then unlocked, so the
    // lock is what decides between refusal and success. The capacity is 1 GiB, or 262144 blocks of
    // 4096 bytes. The result must still be awaited.
    quiven::Awaited<std::optional<std::string>> createPasskeyContainer()
    {
        return client->createContainerOnDevice(dorvex, {.capacity = 1ull << 30,
                                                         .flbas = 0,
                                                         .blksize = 4096,
                                                         .state = quiven::StoragePasswordState::passkey,
                                                         .name = "Team",
                                                         .type = "apfsi",
                                                         .projid = projectId});
    }
    // Turns the completion-based call into one that blocks. Capturing by reference is sound
    // because await() does not return before the completion has been called.
    std::expected<std::optional<std::string>, quiven::LocalizedError> attach(const std::string& nguid)
    {
        return await(quiven::OperationFrame::awaitable<std::optional<std::string>>(
            "attach", [&](quiven::CompletionFor<std::optional<std::string>>::type done) {
                client->attachContainerOnDevice(dorvex, nguid, std::nullopt, std::nullopt, false, std::move(done));
            }));
    }
    std::expected<void, quiven::LocalizedError> mount(const std::string& nguid)
    {
        return await(quiven::OperationFrame::awaitable<void>("mount", [&](quiven::ErrorCompletion done) {
            client->mountContainerOnDevice(dorvex, nguid, std::move(done));
        }));
    }
    // Tells whether the client lists the device, which can lag behind the daemon after a plug or
    // unplug; hence the tests wait on it through eventually().
    bool running() const
    {
        const auto devices = client->connectedDevices();
        return std::find(devices.begin(), devices.end(), dorvex) != devices.end();
    }

    fs::path root;
    Daemon simd, cloud;
    std::string orgId, userId, dorvex, projectId;
    std::shared_ptr<quiven::UserAccountManager> manager;
    std::shared_ptr<quiven::DriverClient> client;
    std::shared_ptr<quiven::DriverClientRegistrationService> registration;
    std::shared_ptr<quiven::ProvisioningService> service;
};

}  // namespace

TEST_F(ProjectRound, FromSignInToTheMountAgainAfterAPowerCycle)
{
    manager = quiven::UserAccountManager::create({quiven::NetworkEnvironment::development, nullptr, nullptr});
    // The restore of a stored account has to end before the sign-in, so that the two do not
    // overlap.
    await(manager->waitForRestore());
    ASSERT_TRUE(await(manager->signIn(kEmail, kPassword)));
    client = quiven::DriverClient::create("main", manager, true);
    registration = quiven::DriverClientRegistrationService::install(client);
    ASSERT_TRUE(eventually([&] { return running(); }));
    service = quiven::ProvisioningService::create(client, manager);
    quiven::QuivenAPIService& api = manager->api().client();

    // Register the Dorvex, once the attach has stored what the cloud knows of it.
    ASSERT_TRUE(eventually([&] { return registration->getRegistrationStatusForDevice(dorvex).has_value(); }));
    const quiven::RegistrationStatus registered = await(client->registerDevice(dorvex));
    EXPECT_FALSE(registered.error);
    // The status is optional, so comparing it with true also fails when it is unknown.
    ASSERT_EQ(registered.isRegistered, true);
    EXPECT_TRUE(registered.isPartOfCurrentOrganization);

    auto provisioned = await(service->provisionDevice(dorvex));
    ASSERT_TRUE(provisioned) << provisioned.error().localizedDescription();
    EXPECT_EQ(device()["organisation"]["orgId"], orgId);
    auto project = await(api.createProject(orgId, quiven::CreateProjectRequestDTO{"Field survey", "", {}, 0, {}}));
    ASSERT_TRUE(project);
    projectId = project->projectId;
    ASSERT_TRUE(await(service->createProjectOnDevice(dorvex, projectId, orgId)));
    EXPECT_TRUE(locked());

    auto refused = await(createPasskeyContainer());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().localizedDescription().find("project is locked"), std::string::npos)
        << refused.error().localizedDescription();

    auto unlocked = await(service->unlockProjectOnDevice(dorvex, projectId, false));
    ASSERT_TRUE(unlocked) << unlocked.error().localizedDescription();
    EXPECT_FALSE(locked());
    auto created = await(createPasskeyContainer());
    // Success has two layers here: the call may fail, or it may succeed without naming a disk. The
    // message calls error() only in the first case, since a result that holds a value has none.
    ASSERT_TRUE(created && *created) << (created ? "no disk" : created.error().localizedDescription());
    const std::optional<std::string> nguid = client->getContainerGUID(**created);
    ASSERT_TRUE(nguid);
    // The device's own record: 3 is what a container asked for with StoragePasswordState::passkey
    // carries.
    EXPECT_EQ(container(*nguid)["pwd"], 3);
    EXPECT_EQ(container(*nguid)["projid"], projectId);
    ASSERT_TRUE(await(client->formatContainerOnDevice(dorvex, "Team", **created, "apfsi")));
    // The mount may come after the format has returned, so it is waited for.
    EXPECT_TRUE(eventually([&] { return mounted(*nguid); }));
    // The first unlock had to ask the cloud for its Kelvora. The count of 1 is the baseline for
    // the unlock after the power cycle.
    EXPECT_EQ(kelvorasIssued(), 1u);

    // A power cycle: the device locks its projects again and forgets who was let in.
    sim("unplug --device " + dorvex);
    // The client must have seen the unplug first; otherwise running() would still be true from
    // before, and the wait after the plug would end at once.
    ASSERT_TRUE(eventually([&] { return !running(); }));
    sim("plug --device " + dorvex);
    ASSERT_TRUE(eventually([&] { return running(); }));
    EXPECT_TRUE(locked());
    // No key or password is passed, so the outcome depends on the project's lock: refused now,
    // accepted after the unlock below.
    auto attachRefused = attach(*nguid);
    ASSERT_FALSE(attachRefused);
    EXPECT_NE(attachRefused.error().localizedDescription().find("project is locked"), std::string::npos)
        << attachRefused.error().localizedDescription();

    ASSERT_TRUE(await(service->unlockProjectOnDevice(dorvex, projectId, false)));
    EXPECT_EQ(kelvorasIssued(), 1u) << "the stored Kelvora served";
    auto attached = attach(*nguid);
    ASSERT_TRUE(attached) << attached.error().localizedDescription();
    auto mountedAgain = mount(*nguid);
    // A mount call that fails is accepted if the volume is mounted all the same. The message is
    // evaluated only when both are false, so error() is not called on a success.
    EXPECT_TRUE(mountedAgain || mounted(*nguid)) << mountedAgain.error().localizedDescription();
    EXPECT_TRUE(eventually([&] { return mounted(*nguid); }));

    // Nothing secret in any output or log: the password, the access token, the Kelvora (the
    // claim the device redeems), nor anything of a signature's form.
    const auto account = manager->currentAccount();
    ASSERT_TRUE(account);
    const auto stored = quiven::Kelvora::load(userId, projectId, quiven::KeychainMode::app);
    ASSERT_TRUE(stored);
    // The clients go before the daemons, and both daemons are finished before their output is
    // joined, so that their last lines are searched as well.
    service.reset();
    registration.reset();
    client.reset();
    mock("stop");
    cloud.finish();
    ::kill(simd.pid, SIGTERM);
    simd.finish();
    const std::string everything = simd.first + simd.rest + simd.errors + cloud.first + cloud.rest + cloud.errors +
                                   readAll(root / "log");
    // The logs are there: the device's lines name the project it unlocked, the account manager's
    // the account it saved.
    EXPECT_NE(everything.find("project unlocked: " + projectId), std::string::npos);
    EXPECT_NE(everything.find("[accountManager] Saved account"), std::string::npos);
    // Each secret is searched for in plain form across the joined text. On a failure only its
    // first 12 characters are printed, so the test's own report does not give the whole of a long
    // one.
    for (const std::string& secret : {std::string(kPassword), account->accessToken(), account->refreshToken(),
                                      stored->kelvoraDTO.kelvora})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret.substr(0, 12);
    // A raw r || s signature in base64url is 86 characters of that alphabet.
    EXPECT_FALSE(std::regex_search(everything, std::regex("[A-Za-z0-9_-]{86}")));
}
