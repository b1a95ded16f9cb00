// Diagnostic captures end to end: `quiven-sim serve` with a core taken (its "core" reset),
// `quiven-cloud-mock serve` knowing the stand-in's desktop device in bob's organisation, bob
// signed in, the telemetry agent `vorcast-service` on its socket, and the desktop application's
// driver client, log service and capture run in this process, with presenters of the test's own
// for the question, the progress window and the result alert. "Send to Support" saves and sends
// every page of the capture, "Save to Computer" only saves, and a forced capture after an attach
// hands its pages to the agent and leaves only the host archive on disk.
#include "driverclient/DriverClientFixture.h"
#include "driverclient/MainThread.h"

#include "account/UserAccount.h"
#include "account/UserAccountManager.h"
#include "shell/AppTerminationManager.h"
#include "alert/UserAlert.h"
#include "foundation/preferences/Preferences.h"
#include "logpages/ControllerLog.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "platform/xpc/Xpc.h"
#include "support/AgentProcess.h"
#include "support/AgentSocket.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/AwaitTask.h"
#include "support/Daemon.h"
#include "support/DaemonFolder.h"
#include "support/MockEnvironments.h"
#include "support/ProcessEventsUntil.h"
#include "support/ShellQuoted.h"
#include "support/SimDaemon.h"
#include "telemetryevents/VorcastTasks.h"
#include "telemetry/logs/LogCaptureRun.h"
#include "telemetry/logs/LoggerService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
using quiven::AppTerminationManager;
using quiven::LogCaptureRun;
using quiven::LoggerService;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* kPassword = "Corr3ct-horse!";

// The progress window as a record: what it was asked, and whether quitting was allowed then.
class ProgressRecord : public quiven::LogCaptureProgressPresenter {
public:
    struct Window : quiven::LogCaptureProgressWindow {
        explicit Window(ProgressRecord& owner) : owner(owner) {}
        void update(const quiven::LogCaptureProgress& progress) override { owner.add("comment " + progress.comment); }
        void finish() override { owner.add(quitting("finish")); }
        void close() override { owner.add(quitting("close")); }
        static std::string quitting(std::string step)
        {
            return step + (AppTerminationManager::shared().canTerminate() ? ", may quit" : ", quitting refused");
        }
        ProgressRecord& owner;
    };
    std::shared_ptr<quiven::LogCaptureProgressWindow> open(const quiven::LogCaptureProgress& progress, double) override
    {
        add("open " + progress.title);
        return std::make_shared<Window>(*this);
    }
    void add(std::string step)
    {
        std::lock_guard lock(m);
        steps.push_back(std::move(step));
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(m);
        auto out = std::move(steps);
        steps.clear();
        return out;
    }
    std::mutex m;
    std::vector<std::string> steps;
};

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(120))
{
    return quiven::test::processEventsUntil(condition, bound);
}

class LogCaptureRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process talks to the development cloud, as the agent does: the user's blobs go up
        // under the account signed in there.
        const char* arguments[] = {"log_capture_road_e2e_test", "-cloud", "development"};
        platform::defaults::Defaults::installArguments(3, arguments);
        startMainThread();
        ASSERT_TRUE(folder.create("qv-capture", QUIVEN_SIM_EXE));
        d = folder.dir();
        for (const char* sub : {"run", "keychain", "defaults", "support", "runtime", "resources"})
            fs::create_directories(fs::path(d) / sub);
        ::setenv("QUIVEN_CLOUD_SOCKET", (d + "/run/cloud.sock").c_str(), 1);
        ::setenv("QUIVEN_KEYCHAIN_DIR", (d + "/keychain").c_str(), 1);
        ::setenv("QUIVEN_DEFAULTS_DIR", (d + "/defaults").c_str(), 1);
        ::setenv("QUIVEN_APP_SUPPORT_DIR", (d + "/support").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (d + "/runtime").c_str(), 1);
        ::setenv("QUIVEN_LOG_CAPTURE_FINISH_DELAY", "0.01", 1);
        ::setenv("QUIVEN_LOG_STDERR", "1", 1);  // the agent's lines, which the test waits for

        // The host capture: a script of the test's own, quick and the same on every machine.
        std::ofstream(d + "/resources/capture.sh") << "#!/bin/sh\nprintf host-archive > \"$1\"\n";
        fs::permissions(d + "/resources/capture.sh", fs::perms::owner_all);
        // The desktop application's Info as built: its prefix names the agent's service too.
        platform::bundle::installMain(
            {"com.quiven.app.quivenApp", {{"TeamIDPrefix", QUIVEN_TEAM_ID_PREFIX}}, d + "/resources", ""});

        // The desktop device takes cores of 6000 bytes and restarts quickly.
        json scenario = json::parse(std::ifstream(QUIVEN_SIM_SCENARIO), nullptr, false);
        ASSERT_TRUE(scenario.is_object());
        for (auto& device : scenario["devices"])
            if (device.value("platform", "") == "quiven-dorvex")
            {
                device["settings"]["coreSize"] = 6000;
                device["settings"]["restartMs"] = 100;
            }
        std::ofstream(d + "/sim-scenario.json") << scenario.dump();
        const std::string line = sim.start(QUIVEN_SIM_EXE, {"--root", folder.root(), "--scenario", d + "/sim-scenario.json"});
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;
        const json started = simState();
        for (const auto& device : started.value("devices", json::array()))
            if (device.value("platform", "") == "quiven-dorvex") {
                dorvex = device.value("fguid", "");
                publicKey = device.value("publicKey", "");
            }
        ASSERT_FALSE(dorvex.empty()) << simState().dump();

        // The cloud: bob of Acme with telemetry consent, and the device in Acme.
        const json cloudScenario = {
            {"orgs", {{{"org_id", kAcme}, {"org_name", "Acme"}}}},
            {"users",
             {{{"email", "bob@acme.test"},
               {"password", kPassword},
               {"org_id", kAcme},
               {"consents", {{"services_agreement", true}, {"optional_consents", {"device_telemetry"}}}}}}},
            {"devices", json::array()}};
        std::ofstream(d + "/cloud-scenario.json") << cloudScenario.dump();
        cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0", "--scenario", d + "/cloud-scenario.json"});
        ASSERT_TRUE(quiven::test::pointEnvironmentsAtDaemon(cloud.first, d + "/environments.json", quiven::test::kMockClientId))
            << cloud.first;
        const json added = mock("device add --fguid " + quiven::test::shellQuoted(dorvex) + " --public-key " + quiven::test::shellQuoted(publicKey) + " --org-id " + kAcme);
        ASSERT_EQ(added.value("fguid", ""), dorvex) << added.dump();

        manager = quiven::UserAccountManager::create({.env = quiven::NetworkEnvironment::development});
        auto signedIn = quiven::test::awaitTask(manager->signIn("bob@acme.test", kPassword));
        ASSERT_TRUE(signedIn.has_value()) << "bob could not sign in";
        account = *signedIn;

        // The agent on the socket the service manager would hold.
        socket = quiven::test::listenOnAgentSocket();
        ASSERT_GE(socket, 0);
        agent.start(VORCAST_SERVICE_EXE, socket, d + "/agent.log");
        const std::string refreshed = "VorcastService: Refreshed Cloud access token. (" + account.userId() + ")";
        ASSERT_TRUE(waitUntil([&] { return agent.output().find(refreshed) != std::string::npos; })) << agent.output();

        quiven::UserAlert::setPresenter(alerts);
        LogCaptureRun::setProgressPresenter(progress);
        // Every run made is followed to its end, so that none outlives the test's daemons.
        LoggerService::shared().setCapturerFactory([this, inner = LogCaptureRun::factory()](quiven::LogCapturer::Target target) {
            auto capturer = inner(std::move(target));
            std::lock_guard lock(madeMutex);
            made.push_back(capturer);
            return capturer;
        });
    }
    // Whether every run made has let go of what it held (its driver client among it).
    bool runsReleased()
    {
        std::lock_guard lock(madeMutex);
        return std::all_of(made.begin(), made.end(), [](const auto& run) { return run.expired(); });
    }
    void TearDown() override
    {
        LoggerService::shared().setCapturerFactory({});
        LogCaptureRun::setProgressPresenter(nullptr);
        quiven::UserAlert::setPresenter(nullptr);
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        if (socket >= 0)
            ::close(socket);
        sim.stop();
        platform::bundle::installMain({});
        folder.remove();
    }

    static json simState()
    {
        return json::parse(quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " state").text, nullptr, false);
    }
    static json simDevice(const std::string& fguid)
    {
        const json state = simState();
        for (const auto& device : state.value("devices", json::array()))
            if (device.value("fguid", "") == fguid)
                return device;
        return {};
    }
    static json mock(const std::string& command)
    {
        return json::parse(quiven::test::run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " " + command), nullptr, false);
    }
    // The events the cloud took in for the device, each with the request's authorization.
    std::vector<std::pair<json, std::string>> events() const
    {
        std::vector<std::pair<json, std::string>> out;
        const json log = mock("log --route '/devices/v2/device/{fguid}/events'");
        for (const auto& entry : log.value("entries", json::array())) {
            if (entry.value("method", "") != "POST" || entry.value("status", 0) / 100 != 2)
                continue;
            const json body = json::parse(entry.value("body", ""), nullptr, false);
            if (body.is_object())
                for (const auto& e : body.value("events", json::array()))
                    out.emplace_back(e, entry["headers"].value("authorization", ""));
        }
        return out;
    }
    std::vector<json> eventsOf(const std::string& id) const
    {
        std::vector<json> out;
        for (const auto& [e, auth] : events())
            if (e.value("correlation_id", "") == id)
                out.push_back(e);
        return out;
    }
    static json upload(const std::string& blobID)
    {
        const json state = mock("state");
        for (const auto& u : state.value("uploads", json::array()))
            if (u.value("blob_id", "") == blobID)
                return u;
        return nullptr;
    }
    std::string logsFolder() const { return d + "/support/quiven/Logs"; }
    std::set<std::string> filesOf(const std::string& id) const
    {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(logsFolder(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(id, 0) == 0)
                out.insert(name);
        }
        return out;
    }

    // Takes a core through one driver client, waits for the device's return, and starts the
    // capture's driver client on the device as it came back.
    void takeCoreAndConnect()
    {
        {
            auto first = quiven::DriverClient::create("main", nullptr, true);
            CallbackRecord seen;
            first->addCallback("e2e", [&seen](quiven::DriverChange change) { seen.add(change); });
            ASSERT_TRUE(seen.waitForCount(quiven::DriverChange::onDemond, 1));
            std::promise<std::optional<quiven::LocalizedError>> reset;
            first->resetDevice(dorvex, quiven::DeviceNSSR::core, [&](auto error) { reset.set_value(error); });
            auto done = reset.get_future();
            ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            ASSERT_FALSE(done.get());
            platform::dispatch::Queue queue = first->notificationQueue();
            first.reset();
            queue.sync([] {});
        }
        ASSERT_TRUE(waitUntil([&] {
            const json device = simDevice(dorvex);
            return device.value("restarting", true) == false && device["settings"].value("core", 0) == 6000;
        }));
        client = quiven::DriverClient::create("main", nullptr, true);
        client->addCallback("e2e", [this](quiven::DriverChange change) { changes.add(change); });
        ASSERT_TRUE(changes.waitForCount(quiven::DriverChange::onDemond, 1));
        std::promise<std::optional<quiven::LocalizedError>> refreshed;
        client->refresh(std::nullopt, false, false, [&](auto error) { refreshed.set_value(error); });
        auto pass = refreshed.get_future();
        ASSERT_TRUE(waitUntil([&] { return pass.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        ASSERT_TRUE(client->getFWInfoForDevice(dorvex));
    }

    quiven::test::DaemonFolder folder;
    std::string d;
    quiven::test::SimDaemon sim;
    quiven::test::Daemon cloud;
    quiven::test::AgentProcess agent;
    int socket = -1;
    std::string dorvex, publicKey;
    std::shared_ptr<quiven::UserAccountManager> manager;
    quiven::UserAccount account;
    std::shared_ptr<quiven::DriverClient> client;
    CallbackRecord changes;
    std::shared_ptr<quiven::test::AnsweringAlertPresenter> alerts = std::make_shared<quiven::test::AnsweringAlertPresenter>();
    std::shared_ptr<ProgressRecord> progress = std::make_shared<ProgressRecord>();
    std::mutex madeMutex;
    std::vector<std::weak_ptr<quiven::LogCapturer>> made;
};

}  // namespace

TEST_F(LogCaptureRoad, SendToSupportSaveToComputerAndAForcedCaptureOverTheDaemons)
{
    takeCoreAndConnect();
    ASSERT_TRUE(client);
    const std::string deviceName = client->getHWConfForDevice(dorvex)->name.value_or("");

    // "Send to Support", then Cancel on the result.
    alerts->answers = {quiven::kAlertFirstButtonReturn, quiven::kAlertSecondButtonReturn};
    LoggerService::shared().captureLogs(dorvex, client);
    ASSERT_GE(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].windowTitle, "Capture Logs");
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() >= 2; }, std::chrono::seconds(240)));
    EXPECT_TRUE(AppTerminationManager::shared().canTerminate());
    const auto steps = progress->take();
    ASSERT_FALSE(steps.empty());
    // Quitting was refused until the window had closed; the first step opened it.
    EXPECT_EQ(steps.front(), "open Capturing Logs for \"" + deviceName + "\"");
    EXPECT_NE(std::find(steps.begin(), steps.end(), "comment Uploading logs..."), steps.end());
    EXPECT_EQ(steps[steps.size() - 2], "finish, quitting refused");
    EXPECT_EQ(steps.back(), "close, quitting refused");
    const quiven::Alert result = alerts->shown[1];
    EXPECT_EQ(result.windowTitle, "Logs Captured");
    const std::string prefix = "Logs ID: ";
    ASSERT_EQ(result.informativeText.rfind(prefix, 0), 0u) << result.informativeText;
    const std::string id = result.informativeText.substr(prefix.size());
    EXPECT_EQ(id.rfind(dorvex + "_", 0), 0u);
    EXPECT_NE(result.messageText.find("have been uploaded"), std::string::npos) << result.messageText;

    // Every on-demand page the desktop serves is saved (the radio page is the portable's), with
    // the host items and the faults.
    const auto saved = filesOf(id);
    for (const auto& entry : quiven::ControllerLog::catalogue()) {
        if (!entry.onDemand || entry.lid == 0xD3)
            continue;
        const std::string file = id + "_log_" + entry.name;
        if (entry.name == "ble")
            EXPECT_FALSE(saved.count(file));
        else
            EXPECT_TRUE(saved.count(file)) << file;
    }
    for (const char* host : {"_host.log.host_info", "_host.log.host_oslog", "_host.log.host_capture.tgz", "_host.log.host_faults"})
        EXPECT_TRUE(saved.count(id + host)) << host;
    EXPECT_TRUE(saved.count(id + "-core.gz"));
    EXPECT_EQ(fs::file_size(logsFolder() + "/" + id + "-core.gz"), 6000u);

    // The log data went up under the device's token, the archive and the core as blobs.
    const auto sent = eventsOf(id);
    EXPECT_GE(sent.size(), 20u);
    for (const auto& [e, auth] : events())
        if (e.value("correlation_id", "") == id) {
            EXPECT_TRUE(auth.starts_with("Bearer ")) << e.dump();
        }
    const json archive = upload(id + "_host.log.host_capture");
    ASSERT_TRUE(archive.is_object());
    EXPECT_EQ(archive.value("completed", false), true);
    const json core = upload(id + "-core.gz");
    ASSERT_TRUE(core.is_object()) << mock("state").dump();
    EXPECT_EQ(core.value("size", 0), 6000);
    EXPECT_EQ(core.value("content_type", ""), "application/vnd.quiven.core.qvn+gzip");
    // The core carries the firmware version in its upload's metadata.
    json coreStart;
    const json starts = mock("log --route '/devices/v2/device/{fguid}/events/blob/upload'");
    for (const auto& entry : starts.value("entries", json::array()))
        if (entry.value("body", "").find(id + "-core.gz") != std::string::npos)
            coreStart = json::parse(entry.value("body", ""), nullptr, false);
    ASSERT_TRUE(coreStart.is_object()) << starts.dump();
    const std::string version = client->getFWInfoForDevice(dorvex)->qvn->version.value_or("");
    EXPECT_FALSE(version.empty());
    EXPECT_NE(coreStart.dump().find("\"qvn_version\":\"" + version + "\""), std::string::npos) << coreStart.dump();

    // "Save to Computer" saves and sends nothing.
    const size_t eventsBefore = events().size();
    alerts->shown.clear();
    alerts->answers = {quiven::kAlertSecondButtonReturn, quiven::kAlertSecondButtonReturn};
    LoggerService::shared().captureLogs(dorvex, client);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() >= 2; }, std::chrono::seconds(240)));
    const std::string savedText = alerts->shown[1].informativeText;
    ASSERT_EQ(savedText.rfind(prefix, 0), 0u) << savedText;
    const std::string savedID = savedText.substr(prefix.size());
    EXPECT_NE(savedID, id);
    EXPECT_TRUE(filesOf(savedID).count(savedID + "-core.gz"));
    EXPECT_EQ(events().size(), eventsBefore);
    EXPECT_FALSE(upload(savedID + "_host.log.host_capture").is_object());
    for (const auto& step : progress->take())
        EXPECT_NE(step, "comment Uploading logs...");

    // A forced capture after an attach: the periodic pages and host logs through the agent under
    // bob's token once it is asked to process, the archive direct; only the archive on disk.
    LoggerService::shared().captureForcedPeriodicLogs(dorvex, client, quiven::VorcastTrigger::deviceAttach);
    size_t periodicPages = 0;
    for (const auto& entry : quiven::ControllerLog::catalogue())
        periodicPages += entry.periodic;
    EXPECT_EQ(periodicPages, 13u);
    std::string forcedID;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& [e, auth] : events()) {
            const std::string cid = e.value("correlation_id", "");
            if (cid.ends_with("_PERIODIC_FORCED_DEVICE_ATTACH"))
                forcedID = cid;
        }
        return !forcedID.empty() && eventsOf(forcedID).size() >= periodicPages + 2 &&
               upload(forcedID + "_host.log.host_capture").is_object();
    }, std::chrono::seconds(240))) << agent.output();
    for (const auto& [e, auth] : events())
        if (e.value("correlation_id", "") == forcedID) {
            EXPECT_TRUE(auth.starts_with("Bearer ")) << e.dump();
        }
    EXPECT_EQ(filesOf(forcedID), std::set<std::string>{forcedID + "_host.log.host_capture.tgz"});
    EXPECT_TRUE(alerts->shown.size() == 2u) << "a forced capture shows nothing";
    EXPECT_TRUE(waitUntil([&] { return runsReleased(); }));
}
