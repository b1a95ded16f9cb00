// The status agent end to end: `quiven-sim serve` with the menu-bar scenario (its Tessuk left
// unplugged), `quiven-cloud-mock serve` (bob of Acme, whose organisation holds both devices, the
// Dorvex consenting to telemetry), the telemetry agent `vorcast-service` on its socket, and the
// agent's delegate in this process over the daemon's socket, signed in as bob, on a manual clock,
// with a workspace that records what it opens and a desktop notification server of its own.
// Plugging the Tessuk lists it in the menu; a fault of the Dorvex is captured once with reason
// FAULT, recorded, shown on the icon and opens the desktop application on the device once, with
// no notification; a power cycle of the Dorvex locks "Finance", which the agent unlocks with the
// password in the keychain and which mounts again; a minute on, each device is captured and the
// consenting one sends its telemetry logs. Nothing secret reaches a log.
#include "FakeNotificationServer.h"

#include "account/UserAccount.h"
#include "account/UserAccountManager.h"
#include "apps/status/LoginAppDelegate.h"
#include "apps/status/StatusItem.h"
#include "driverclient/DriverClient.h"
#include "foundation/preferences/Preferences.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/dispatch/TimeSource.h"
#include "platform/usernotifications/NotificationCenter.h"
#include "platform/workspace/Workspace.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "support/AgentProcess.h"
#include "support/AgentSocket.h"
#include "support/AwaitTask.h"
#include "support/Daemon.h"
#include "support/DaemonFolder.h"
#include "support/MockEnvironments.h"
#include "support/ProcessEventsUntil.h"
#include "support/ProgramsTeam.h"
#include "support/QtApplication.h"
#include "support/ShellQuoted.h"
#include "support/SimDaemon.h"
#include "support/UiShots.h"
#include "telemetryevents/VorcastTaskInterface.h"
#include "telemetry/logs/LogCaptureRun.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/kit/ActionMenuItem.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using quiven::status::LoginAppDelegate;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* kPassword = "Corr3ct-horse!";
// The menu-bar scenario's secrets.
constexpr const char* kFinancePassword = "Finance-pw-1";
constexpr const char* kDevicePassword = "Dorvex-device-pw";

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound = 120s)
{
    return quiven::test::processEventsUntil(condition, bound);
}

class StatusRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        quiven::test::ensureKeptQtApplication<QApplication>();
        // The status application's Info, whose prefix names the agent's service too.
        quiven::test::takeProgramsTeamIDPrefix();
        platform::dispatch::installQtMainExecutor();
        qputenv("QUIVEN_NOTIFICATION_SERVICE", notification_test::serverName().toUtf8());
    }
    void SetUp() override
    {
        const char* arguments[] = {"status_road_e2e_test", "-cloud", "development"};
        platform::defaults::Defaults::installArguments(3, arguments);
        ASSERT_TRUE(folder.create("qv-status", QUIVEN_SIM_EXE));
        d = folder.dir();
        for (const char* sub : {"run", "keychain", "defaults", "support", "runtime", "log"})
            fs::create_directories(fs::path(d) / sub);
        ::setenv("QUIVEN_CLOUD_SOCKET", (d + "/run/cloud.sock").c_str(), 1);
        ::setenv("QUIVEN_KEYCHAIN_DIR", (d + "/keychain").c_str(), 1);
        ::setenv("QUIVEN_DEFAULTS_DIR", (d + "/defaults").c_str(), 1);
        ::setenv("QUIVEN_APP_SUPPORT_DIR", (d + "/support").c_str(), 1);
        ::setenv("QUIVEN_LOG_DIR", (d + "/log").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (d + "/runtime").c_str(), 1);
        ::setenv("QUIVEN_LOG_STDERR", "1", 1);  // the agent's lines, which the test waits for

        json scenario = json::parse(std::ifstream(QUIVEN_SIM_SCENARIO), nullptr, false);
        ASSERT_TRUE(scenario.is_object());
        for (auto& device : scenario["devices"])
            if (device.value("platform", "") == "quiven-tessuk")
                device["plugged"] = false;
        std::ofstream(d + "/sim-scenario.json") << scenario.dump();
        const std::string line = sim.start(QUIVEN_SIM_EXE, {"--root", folder.root(), "--scenario", d + "/sim-scenario.json"});
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;
        json devices = json::array();
        for (const auto& device : simState().value("devices", json::array())) {
            devices.push_back({{"fguid", device["fguid"]}, {"publicKey", device["publicKey"]}, {"org_id", kAcme}});
            (device.value("platform", "") == "quiven-dorvex" ? dorvex : tessuk) = device.value("fguid", "");
        }
        ASSERT_FALSE(dorvex.empty());
        ASSERT_FALSE(tessuk.empty());

        const json cloudScenario = {
            {"orgs", {{{"org_id", kAcme}, {"org_name", "Acme"}}}},
            {"users",
             {{{"email", "bob@acme.test"},
               {"password", kPassword},
               {"org_id", kAcme},
               {"consents", {{"services_agreement", true}, {"optional_consents", {"device_telemetry"}}}}}}},
            {"devices", devices}};
        std::ofstream(d + "/cloud-scenario.json") << cloudScenario.dump();
        cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0", "--scenario", d + "/cloud-scenario.json"});
        ASSERT_TRUE(quiven::test::pointEnvironmentsAtDaemon(cloud.first, d + "/environments.json", quiven::test::kMockClientId))
            << cloud.first;
        const json consent = mock("device set --fguid " + quiven::test::shellQuoted(dorvex) + " --telemetry true");
        ASSERT_FALSE(consent.contains("error")) << consent.dump();

        manager = quiven::UserAccountManager::create({.env = quiven::NetworkEnvironment::development});
        auto signedIn = quiven::test::awaitTask(manager->signIn("bob@acme.test", kPassword));
        ASSERT_TRUE(signedIn.has_value()) << "bob could not sign in";
        account = *signedIn;

        socket = quiven::test::listenOnAgentSocket();
        ASSERT_GE(socket, 0);
        agent.start(VORCAST_SERVICE_EXE, socket, d + "/agent.log");
        const std::string refreshed = "VorcastService: Refreshed Cloud access token. (" + account.userId() + ")";
        ASSERT_TRUE(waitUntil([&] { return agent.output().find(refreshed) != std::string::npos; })) << agent.output();

        auto& workspace = platform::workspace::Workspace::shared();
        workspace.registerApplication("com.quiven.app.quivenApp", "/opt/quiven/quiven-utility");
        workspace.setLauncher([this](const std::string& executable) {
            launches.push_back(executable);
            return true;
        });
        ASSERT_TRUE(notifications.start());
        ASSERT_TRUE(notification_test::grant(platform::usernotifications::NotificationCenter::current()));
        // The captures run as the agent's own do; the test notes which it started.
        quiven::LoggerService::shared().setCapturerFactory(
            [this, inner = quiven::LogCaptureRun::factory()](quiven::LogCapturer::Target target) {
                {
                    std::lock_guard lock(capturesMutex);
                    captures.emplace_back(target.fguid, target.reason);
                }
                return inner(std::move(target));
            });

        client = quiven::DriverClient::create("login", manager, true);
        ASSERT_TRUE(waitUntil([&] { return client->getFWInfoForDevice(dorvex).has_value(); }));
        clock = std::make_shared<platform::dispatch::ManualTimeSource>();
        delegate = std::make_unique<LoginAppDelegate>(LoginAppDelegate::Options{
            .dataSource = client,
            .clock = clock,
            .offscreen = true,
            .keychainMigrations = std::vector<LoginAppDelegate::KeychainMigration>{},
            .updateCheck = [](std::function<void()> finished) { finished(); }});
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    }
    void TearDown() override
    {
        if (delegate) {
            EXPECT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
            delegate->terminate();
            delegate.reset();
        }
        quiven::LoggerService::shared().setCapturerFactory({});
        auto& workspace = platform::workspace::Workspace::shared();
        workspace.setLauncher({});
        workspace.unregisterApplication("com.quiven.app.quivenApp");
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        if (manager)
            manager->signOut();
        if (socket >= 0)
            ::close(socket);
        sim.stop();
        folder.remove();
    }

    static json simState()
    {
        return json::parse(quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " state").text, nullptr, false);
    }
    static json simCommand(const std::string& command)
    {
        return json::parse(quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " " + command).text, nullptr, false);
    }
    static json mock(const std::string& command)
    {
        return json::parse(quiven::test::run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " " + command), nullptr, false);
    }
    json container(const std::string& name) const
    {
        const json state = simState();
        for (const auto& device : state.value("devices", json::array()))
            if (device.value("fguid", "") == dorvex)
                for (const auto& n : device["namespaces"])
                    if (n.value("name", "") == name)
                        return n;
        return {};
    }
    // The correlation ids of the events the cloud took in for the device.
    std::vector<std::string> correlations(const std::string& fguid) const
    {
        std::vector<std::string> out;
        const json log = mock("log --route '/devices/v2/device/{fguid}/events'");
        for (const auto& entry : log.value("entries", json::array())) {
            if (entry.value("method", "") != "POST" || entry.value("status", 0) / 100 != 2 ||
                entry.value("target", "") != "/devices/v2/device/" + fguid + "/events")
                continue;
            const json body = json::parse(entry.value("body", ""), nullptr, false);
            if (body.is_object())
                for (const auto& e : body.value("events", json::array()))
                    out.push_back(e.value("correlation_id", ""));
        }
        return out;
    }
    // Until the cloud took in events under that many correlation ids of the device ending so; the
    // telemetry agent is asked to send what it queued rather than waiting for its next run.
    bool eventsArrive(const std::string& fguid, const std::string& suffix, size_t n) const
    {
        auto handler = LoginAppDelegate::vorcastHandler();
        auto lastAsk = std::chrono::steady_clock::now() - 10s;
        return waitUntil([&] {
            if (handler && std::chrono::steady_clock::now() - lastAsk > 5s) {
                handler->processEventsNow();
                lastAsk = std::chrono::steady_clock::now();
            }
            return withSuffix(fguid, suffix) >= n;
        });
    }
    size_t withSuffix(const std::string& fguid, const std::string& suffix) const
    {
        std::set<std::string> ids;
        for (const auto& id : correlations(fguid))
            if (id.rfind(fguid + "_", 0) == 0 && id.size() > suffix.size() &&
                id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
                ids.insert(id);
        return ids.size();
    }
    bool listed(const std::string& fguid) const
    {
        for (const auto* item : delegate->deviceMenuItems())
            if (item->fguid() == fguid)
                return true;
        return false;
    }
    void openMenu()
    {
        emit delegate->statusBarMenu()->aboutToShow();
        QCoreApplication::processEvents();
    }
    void closeMenu() { emit delegate->statusBarMenu()->aboutToHide(); }

    quiven::test::DaemonFolder folder;
    std::string d, dorvex, tessuk;
    quiven::test::SimDaemon sim;
    quiven::test::Daemon cloud;
    quiven::test::AgentProcess agent;
    int socket = -1;
    std::shared_ptr<quiven::UserAccountManager> manager;
    quiven::UserAccount account;
    std::shared_ptr<quiven::DriverClient> client;
    std::shared_ptr<platform::dispatch::ManualTimeSource> clock;
    std::unique_ptr<LoginAppDelegate> delegate;
    size_t started(const std::string& fguid, quiven::VorcastReason reason)
    {
        std::lock_guard lock(capturesMutex);
        return std::count(captures.begin(), captures.end(), std::pair{fguid, std::optional(reason)});
    }

    std::vector<std::string> launches;
    FakeNotificationServer notifications;
    std::mutex capturesMutex;
    std::vector<std::pair<std::string, std::optional<quiven::VorcastReason>>> captures;
};

}  // namespace

TEST_F(StatusRoad, PlugFaultPowerCycleAndTheFirstTelemetryRun)
{
    // Plugged, the Tessuk is listed the next time the menu opens.
    openMenu();
    closeMenu();
    EXPECT_FALSE(listed(tessuk));
    ASSERT_FALSE(simCommand("plug --device " + quiven::test::shellQuoted(tessuk)).contains("error"));
    ASSERT_TRUE(waitUntil([&] {
        if (!delegate->refreshing()) {
            openMenu();
            closeMenu();
        }
        return listed(tessuk) && listed(dorvex);
    }));

    // A fault of the Dorvex: one capture with reason FAULT, its key recorded, the alert icon,
    // the desktop application opened on the device once, and no notification.
    const size_t opened = launches.size();
    const json injected = simCommand("inject fault --device " + quiven::test::shellQuoted(dorvex) +
                                     " --fault " + quiven::test::shellQuoted(R"({"event":"nand.fail","prio":"hi"})"));
    ASSERT_TRUE(injected.contains("mguid")) << injected.dump();
    const std::string key = injected["mguid"];
    ASSERT_TRUE(waitUntil([&] {
        const auto reported = quiven::Preferences::quivenReportedFaults().wrappedValue();
        return reported && reported->count(dorvex) &&
               std::find(reported->at(dorvex).begin(), reported->at(dorvex).end(), key) != reported->at(dorvex).end();
    })) << agent.output();
    EXPECT_TRUE(eventsArrive(dorvex, "_FAULT", 1));
    EXPECT_EQ(started(dorvex, quiven::VorcastReason::fault), 1u);
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu-alert");
    ASSERT_TRUE(waitUntil([&] { return launches.size() == opened + 1; }));
    EXPECT_EQ(quiven::Preferences::quivenLaunchDevice().wrappedValue(), std::optional<std::string>(dorvex));
    openMenu();
    closeMenu();
    ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(launches.size(), opened + 1) << "the device stays faulted: nothing opens again";
    EXPECT_EQ(withSuffix(dorvex, "_FAULT"), 1u);
    EXPECT_TRUE(notifications.notifies.empty());

    // The menu as the user sees it now.
    QMenu* menu = delegate->statusBarMenu();
    delegate->rebuildDeviceMenu();
    delegate->menuWillOpen();
    menu->ensurePolished();
    menu->adjustSize();
    quiven::test::saveUiShot(*menu, "statusapp", "status-menu-fault");
    delegate->menuDidClose();

    // A power cycle of the Dorvex: "Finance" waits for this host's password, which the agent
    // finds in the keychain; it attaches and mounts again, the desktop application not needed.
    const std::string finance = container("Finance").value("nguid", "");
    ASSERT_FALSE(finance.empty());
    ASSERT_TRUE(quiven::KeychainPersistence::saveToKeychain(kFinancePassword, finance, quiven::KeychainItem::password).has_value());
    ASSERT_FALSE(simCommand("power-cycle --device " + quiven::test::shellQuoted(dorvex)).contains("error"));
    EXPECT_TRUE(waitUntil([&] {
        const json n = container("Finance");
        return n.is_object() && !n.contains("locked") && client->isContainerEjectable(dorvex, finance);
    })) << container("Finance").dump();

    // A minute on: each connected device captured, the consenting one's telemetry logs sent
    // under "<fguid>_<seconds>_PERIODIC_DEVICE".
    const std::string periodic = LoginAppDelegate::periodicCorrelationID(dorvex, clock->wallNow() + 60s);
    clock->advance(60s);
    EXPECT_TRUE(eventsArrive(dorvex, "_PERIODIC_DEVICE", 1)) << agent.output();
    EXPECT_TRUE(waitUntil([&] {
        const auto ids = correlations(dorvex);
        return std::count(ids.begin(), ids.end(), periodic) >= 2;
    })) << agent.output();
    EXPECT_TRUE(waitUntil([&] {
        return started(dorvex, quiven::VorcastReason::periodic) == 1 && started(tessuk, quiven::VorcastReason::periodic) == 1;
    }));

    // Nothing secret in the agent's, the daemons' or this process's logs.
    delegate->terminate();
    delegate.reset();
    std::string everything = agent.output() + cloud.first + cloud.rest + cloud.errors;
    for (const auto& entry : fs::recursive_directory_iterator(d + "/log"))
        if (entry.is_regular_file())
            everything += std::string(std::istreambuf_iterator<char>(std::ifstream(entry.path()).rdbuf()), {});
    for (const std::string& secret : {std::string(kPassword), std::string(kFinancePassword), std::string(kDevicePassword),
                                      account.accessToken(), account.refreshToken()})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret.substr(0, 8);
    EXPECT_FALSE(std::regex_search(everything, std::regex("[A-Za-z0-9_-]{86}")));
}
