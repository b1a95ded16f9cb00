// The watch-list service end to end: `quiven-sim serve` with the menu-bar scenario and
// `quiven-cloud-mock serve` (bob of Acme, whose organisation holds both devices) as programs,
// bob signed in, the status agent's driver client over the daemon's socket and the service in
// this process on a manual clock. A watcher of the Dorvex on the cloud's watch channel starts its
// pool polling; the device's own I/O reaches the watcher as updates, each over a channel of its
// own; a refused and a never-answered opening back off and then deliver; a watcher that goes
// stops the polling; an idle device stops being read after two minutes.
#include "apps/status/WatchListService.h"

#include "account/UserAccount.h"
#include "account/UserAccountManager.h"
#include "cloud/websocket/QuivenWebSocketClient.h"
#include "cloud/websocket/QuivenWebSocketConnection.h"
#include "driverclient/DriverClient.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/dispatch/TimeSource.h"
#include "platform/oslog/OSLog.h"
#include "support/AwaitTask.h"
#include "support/Daemon.h"
#include "support/MockEnvironments.h"
#include "support/ProcessEventsUntil.h"
#include "support/ShellQuoted.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* kPassword = "Corr3ct-horse!";
const std::string kUpdateRoute = "/devices/v2/device/{fguid}/watchlist/update";

bool waitUntil(const std::function<bool()>& condition)
{
    return quiven::test::processEventsUntil(condition, std::chrono::seconds(90));
}

struct WatchChannel {
    std::optional<quiven::QuivenWebSocketConnection> connection;
    std::vector<std::string> messages;  // each "EVT " message as received
    bool ended = false;
};

QCoro::Task<void> listen(std::shared_ptr<WatchChannel> channel)
{
    for (;;) {
        auto message = co_await channel->connection->receive();
        if (!message)
            break;
        if (message->content.starts_with("EVT "))
            channel->messages.push_back(message->content);
    }
    channel->ended = true;
}

class WatchListRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        d = quiven::test::temporaryFolder("quiven-watchlist-road");
        for (const char* sub : {"run", "log", "keychain", "defaults", "support", "runtime"})
            fs::create_directories(fs::path(d) / sub);
        ::setenv("QUIVEN_CLOUD_SOCKET", (d + "/run/cloud.sock").c_str(), 1);
        ::setenv("QUIVEN_SIM_SOCKET", (d + "/run/sim.sock").c_str(), 1);
        ::setenv("QUIVEN_LOG_DIR", (d + "/log").c_str(), 1);
        ::setenv("QUIVEN_KEYCHAIN_DIR", (d + "/keychain").c_str(), 1);
        ::setenv("QUIVEN_DEFAULTS_DIR", (d + "/defaults").c_str(), 1);
        ::setenv("QUIVEN_APP_SUPPORT_DIR", (d + "/support").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (d + "/runtime").c_str(), 1);

        sim.start({QUIVEN_SIM_EXE, "serve", "--root", d + "/sim", "--scenario", QUIVEN_SIM_SCENARIO});
        ASSERT_NE(sim.first.find("listening on"), std::string::npos) << sim.first;
        const json simState = json::parse(quiven::test::run(std::string(QUIVEN_SIM_EXE) + " state"), nullptr, false);
        ASSERT_TRUE(simState.is_object() && simState.contains("devices")) << simState.dump();
        json devices = json::array();
        for (const auto& device : simState["devices"]) {
            devices.push_back({{"fguid", device["fguid"]}, {"publicKey", device["publicKey"]}, {"org_id", kAcme}});
            if (device.value("platform", "") == "quiven-dorvex")
                dorvex = device.value("fguid", "");
        }
        ASSERT_FALSE(dorvex.empty());
        const json scenario = {{"orgs", {{{"org_id", kAcme}, {"org_name", "Acme"}}}},
                               {"users", {{{"email", "bob@acme.test"}, {"password", kPassword}, {"org_id", kAcme}}}},
                               {"devices", devices}};
        std::ofstream(d + "/cloud.json") << scenario.dump();
        cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0", "--scenario", d + "/cloud.json"});
        ASSERT_TRUE(quiven::test::pointEnvironmentsAtDaemon(cloud.first, d + "/environments.json", quiven::test::kMockClientId))
            << cloud.first;

        static std::once_flag mainExecutor;
        std::call_once(mainExecutor, [] { platform::dispatch::installQtMainExecutor(); });
        manager = quiven::UserAccountManager::create({.env = quiven::NetworkEnvironment::development});
        auto signedIn = quiven::test::awaitTask(manager->signIn("bob@acme.test", kPassword));
        ASSERT_TRUE(signedIn.has_value()) << "bob could not sign in";
        token = signedIn->accessToken();

        client = quiven::DriverClient::create("login", manager, true);
        ASSERT_TRUE(waitUntil([&] {
            const auto connected = client->connectedDevices();
            return std::find(connected.begin(), connected.end(), dorvex) != connected.end();
        }));
        clock = std::make_shared<platform::dispatch::ManualTimeSource>();
        service = std::make_shared<quiven::WatchListService>(client, 30, 120, clock, [](int64_t lo, int64_t) { return lo; });
        // An opening that never gets its answer fails after this long, here as in the agent.
        service->setChannelTimeout(std::chrono::milliseconds(1500));
        service->setWaitObserver([this](const quiven::WatchListService::Wait& wait) { waits.push_back(wait); });
    }
    void TearDown() override
    {
        if (channel && channel->connection && !channel->ended) {
            channel->connection->close(quiven::QuivenWebSocketConnection::kNormalClosure, std::nullopt);
            EXPECT_TRUE(waitUntil([&] { return channel->ended; }));
        }
        if (service) {
            quiven::test::awaitTask([](std::shared_ptr<quiven::WatchListService> s) -> QCoro::Task<bool> {
                co_await s->stopAll();
                co_return true;
            }(service));
            EXPECT_TRUE(waitUntil([&] { return service->quiet(); }));
            service.reset();
        }
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        manager.reset();
        if (cloud.pid > 0) {
            ::kill(cloud.pid, SIGTERM);
            cloud.finish();
        }
        if (sim.pid > 0) {
            ::kill(sim.pid, SIGTERM);
            sim.finish();
        }
        ::unsetenv("QUIVEN_CLOUD_ENVIRONMENTS");
        std::error_code ec;
        fs::remove_all(d, ec);
    }

    // The daemon's answer's result: 0 when it did what it was told.
    static int simCommand(const std::string& arguments)
    {
        const json answer = json::parse(quiven::test::run(std::string(QUIVEN_SIM_EXE) + " " + arguments), nullptr, false);
        return answer.is_object() ? answer.value("result", -1) : -1;
    }
    static json mock(const std::string& arguments)
    {
        return json::parse(quiven::test::run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " " + arguments), nullptr, false);
    }
    static std::vector<json> logged(const std::string& method)
    {
        std::vector<json> out;
        const json log = mock("log --route " + quiven::test::shellQuoted(kUpdateRoute));
        for (const auto& entry : log.value("entries", json::array()))
            if (entry.value("method", "") == method)
                out.push_back(entry);
        return out;
    }
    void openWatcher()
    {
        quiven::QuivenWebSocketClient watcher;
        watcher.updateAccessToken(token);
        channel = std::make_shared<WatchChannel>();
        auto opened = quiven::test::awaitTask(watcher.watchWatchlistUpdates(dorvex, std::string(kAcme)));
        ASSERT_TRUE(opened.has_value());
        channel->connection = *opened;
        listen(channel);
    }
    void closeWatcher()
    {
        channel->connection->close(quiven::QuivenWebSocketConnection::kNormalClosure, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return channel->ended; }));
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& record : capture.records())
            if (record.message.starts_with("[watchlist] "))
                out.push_back(record.message.substr(12));
        return out;
    }
    size_t linesStartingWith(const std::string& start) const
    {
        const auto all = lines();
        return std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(start); });
    }
    std::optional<quiven::WatchListService::DeviceState> record() const { return service->deviceState(dorvex); }
    size_t loopWaits() const
    {
        return std::count_if(waits.begin(), waits.end(), [](const auto& w) { return w.task != "update"; });
    }
    // The manual clock moves on; waits until the loops of that many devices and kinds sleep again.
    void step(int64_t seconds, size_t loops)
    {
        const size_t before = loopWaits();
        clock->advance(std::chrono::seconds(seconds));
        ASSERT_TRUE(waitUntil([&] { return loopWaits() >= before + loops; })) << json(lines()).dump();
    }
    // The device does I/O in the mode for a second of its clock, and is idle again: its counters
    // stay where they are until the next call, however often they are read.
    static void io(const std::string& mode, const std::string& fguid)
    {
        ASSERT_EQ(simCommand("io --device " + quiven::test::shellQuoted(fguid) + " --mode " + mode), 0);
        ASSERT_EQ(simCommand("jobs tick --ms 1000"), 0);
        ASSERT_EQ(simCommand("io --device " + quiven::test::shellQuoted(fguid) + " --mode idle"), 0);
    }
    std::string sent() const { return std::string("Sent watchlist pool stats update for ") + dorvex; }

    std::string d, dorvex, token;
    quiven::test::Daemon sim, cloud;
    std::shared_ptr<quiven::UserAccountManager> manager;
    std::shared_ptr<quiven::DriverClient> client;
    std::shared_ptr<platform::dispatch::ManualTimeSource> clock;
    std::shared_ptr<quiven::WatchListService> service;
    std::vector<quiven::WatchListService::Wait> waits;
    std::shared_ptr<WatchChannel> channel;
    platform::oslog::ScopedCapture capture;
};

TEST_F(WatchListRoad, AWatcherGetsTheDevicesIOUntilItGoesAndAnIdleDeviceStopsBeingRead)
{
    openWatcher();
    const auto devices = client->connectedDevices();
    quiven::test::awaitTask([](std::shared_ptr<quiven::WatchListService> s, std::vector<std::string> all) -> QCoro::Task<bool> {
        co_await s->setConnectedDevices(std::move(all));
        co_await s->setPollingEnabled(true);
        co_return true;
    }(service, devices));
    // Both devices' watchers and the Dorvex's pool loop have taken their first step.
    ASSERT_TRUE(waitUntil([&] { return loopWaits() == devices.size() + 1 && record()->lastPoolStats; }))
        << json(lines()).dump();
    EXPECT_EQ(linesStartingWith("Started watchlist pool stats polling for " + dorvex), 1u);
    const size_t loops = devices.size() + 1;

    // Reading and writing: the watcher gets the reading.
    io("rw", dorvex);
    step(30, loops);
    ASSERT_TRUE(waitUntil([&] { return channel->messages.size() == 1 && !record()->updateTask; })) << json(lines()).dump();
    const json event = json::parse(channel->messages[0].substr(4));
    EXPECT_EQ(event.value("device_id", ""), dorvex);
    EXPECT_EQ(event.value("evt_sub", ""), "qcsn_" + dorvex);
    for (const char* absent : {"correlation_id", "hostname", "hostid", "host_username", "host_ip", "host_ip_type"})
        EXPECT_FALSE(event.contains(absent)) << absent;
    const json& metadata = event["evt_data"]["metadata"];
    ASSERT_EQ(metadata.size(), 1u) << metadata.dump();
    EXPECT_TRUE(metadata.contains("qvn.log.pool_stats"));
    EXPECT_EQ(event["evt_data"]["metadata_key_attrs"]["flattenable_dict"], true);

    // A refused opening: the failure line, a back-off, then the reading goes out.
    ASSERT_FALSE(mock("inject --route 'GET /devices/v2/device/*/watchlist/update' --kind ws-refuse").contains("error"));
    io("rw", dorvex);
    step(30, loops);
    const std::string failed = "Watchlist update send failed for " + dorvex + ": ";
    ASSERT_TRUE(waitUntil([&] { return linesStartingWith(failed) == 1; })) << json(lines()).dump();
    step(48, loops);
    ASSERT_TRUE(waitUntil([&] { return channel->messages.size() == 2 && !record()->updateTask; })) << json(lines()).dump();

    // An opening that is never answered fails at the client's opening time-out, and backs off.
    ASSERT_FALSE(mock("inject --route 'GET /devices/v2/device/*/watchlist/update' --kind hang").contains("error"));
    io("rw", dorvex);
    step(30, loops);
    ASSERT_TRUE(waitUntil([&] { return linesStartingWith(failed) == 2; })) << json(lines()).dump();
    step(48, loops);
    ASSERT_TRUE(waitUntil([&] { return channel->messages.size() == 3 && !record()->updateTask; })) << json(lines()).dump();
    EXPECT_EQ(linesStartingWith(sent()), 3u);

    // Every delivered update closed its channel normally.
    ASSERT_TRUE(waitUntil([&] { return logged("CLOSE").size() == 3; }));
    for (const auto& close : logged("CLOSE"))
        EXPECT_EQ(close.value("status", 0), 1000) << close.dump();
    // The token travels in a header only: never in an address or a line.
    for (const auto& opening : logged("GET"))
        EXPECT_EQ(opening.value("target", "").find(token), std::string::npos);
    for (const auto& l : lines())
        EXPECT_EQ(l.find(token), std::string::npos) << l;

    // The watcher goes: the next count stops the pool polling.
    closeWatcher();
    // The cloud counts the watcher until it has seen the channel close.
    ASSERT_TRUE(waitUntil([&] {
        const json log = mock("log --route " + quiven::test::shellQuoted("/devices/v2/device/{fguid}/watchlist/watch"));
        const auto entries = log.value("entries", json::array());
        return std::any_of(entries.begin(), entries.end(), [](const json& e) { return e.value("method", "") == "CLOSE"; });
    }));
    step(30, devices.size());
    ASSERT_TRUE(waitUntil([&] { return !record()->isWatched && !record()->poolStatsTask; })) << json(lines()).dump();

    // Watched again while the device is idle: after two minutes without read/write activity
    // reading stops, and nothing more goes out.
    openWatcher();
    step(30, devices.size() + 1);
    EXPECT_EQ(linesStartingWith("Started watchlist pool stats polling for " + dorvex), 2u);
    const std::string stopped =
        "Stopped watchlist pool stats polling for " + dorvex + " after two minutes without read/write activity";
    for (int i = 0; i < 4; ++i)
        step(30, devices.size());
    ASSERT_TRUE(waitUntil([&] { return linesStartingWith(stopped) == 1; })) << json(lines()).dump();
    EXPECT_TRUE(record()->poolStatsPollingStoppedForInactivity);
    EXPECT_TRUE(channel->messages.empty());
}

}  // namespace
