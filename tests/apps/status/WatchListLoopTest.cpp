// The watch-list service over the real driver client and account manager, against the
// in-process stand-in (its pool-statistics page given reading by reading) and the mock cloud
// (its watchers added through the control channel, or a real watch channel that receives the
// updates), its loops stepped by a manual clock.
#include "RegistrationFixture.h"

#include "apps/status/WatchListService.h"
#include "cloud/websocket/QuivenWebSocketClient.h"
#include "cloud/websocket/QuivenWebSocketConnection.h"
#include "driverclient/DriverClient.h"
#include "platform/dispatch/TimeSource.h"
#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {
namespace {

using nlohmann::json;

const std::string kUpdateRoute = "/devices/v2/device/{fguid}/watchlist/update";

// A watch channel of the Dorvex: one watcher for the cloud's count, and the updates it relays.
struct WatchChannel {
    std::optional<QuivenWebSocketConnection> connection;
    std::vector<json> events;  // each "EVT " message's event
    bool ended = false;
};

QCoro::Task<void> listen(std::shared_ptr<WatchChannel> channel)
{
    for (;;) {
        auto message = co_await channel->connection->receive();
        if (!message)
            break;
        if (message->content.starts_with("EVT "))
            channel->events.push_back(json::parse(message->content.substr(4), nullptr, false));
    }
    channel->ended = true;
}

class WatchList : public RegistrationFixture {
protected:
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Alice's organisation holds both devices, as registration leaves them: the cloud counts
        // a device's watchers only for a user of the organisation that holds it.
        const json simState = harness->control({{"op", "state"}});
        for (const auto& d : simState["devices"]) {
            json added = mock().control(
                {{"op", "device.add"}, {"fguid", d["fguid"]}, {"publicKey", d["publicKey"]}, {"org_id", kOrgA}});
            ASSERT_FALSE(added.contains("error")) << added.dump();
        }
        clock = std::make_shared<platform::dispatch::ManualTimeSource>();
        service = std::make_shared<WatchListService>(client, 30, 120, clock, [](int64_t lo, int64_t) { return lo; });
        service->setWaitObserver([this](const WatchListService::Wait& wait) { waits.push_back(wait); });
    }
    void TearDown() override
    {
        if (channel && channel->connection) {
            channel->connection->close(QuivenWebSocketConnection::kNormalClosure, std::nullopt);
            EXPECT_TRUE(waitUntil([&] { return channel->ended; }));
        }
        mock().control({{"op", "release"}});
        if (service) {
            run(service->stopAll());
            // A read, request or delivery under way ends before the driver client and the cloud go.
            EXPECT_TRUE(waitUntil([&] { return service->quiet(); }));
            cloudQuiet();
            service.reset();
        }
        mock().control({{"op", "inject"}, {"clear", true}});
        RegistrationFixture::TearDown();
    }

    // The watch-list lines captured so far, without their category.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& record : capture.records())
            if (record.message.starts_with("[watchlist] "))
                out.push_back(record.message.substr(12));
        return out;
    }
    size_t count(const std::string& line) const
    {
        size_t n = 0;
        for (const auto& l : lines())
            n += l == line;
        return n;
    }
    size_t sentLines() const { return count(std::string("Sent watchlist pool stats update for ") + kDorvex); }
    // The waits the two loops have begun so far.
    size_t loopWaits() const
    {
        size_t n = 0;
        for (const auto& w : waits)
            n += w.task != "update";
        return n;
    }
    // Moves the clock on and waits until that many loops have ended their step and sleep again.
    void step(int64_t seconds, size_t loops)
    {
        const size_t before = loopWaits();
        clock->advance(std::chrono::seconds(seconds));
        ASSERT_TRUE(waitUntil([&] { return loopWaits() >= before + loops; }))
            << loopWaits() - before << " of " << loops << " loops stepped; lines: " << json(lines()).dump();
    }
    void watch(const std::string& client, bool remove = false)
    {
        json answer = mock().control({{"op", "watch"}, {"device", kDorvex}, {"client", client}, {"remove", remove}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    void inject(const std::string& kind, int times = 1)
    {
        json answer = mock().control(
            {{"op", "inject"}, {"route", "GET /devices/v2/device/*/watchlist/update"}, {"kind", kind}, {"count", times}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    // Until the mock cloud holds an answer back (a held opening of an update channel).
    void heldByTheCloud()
    {
        ASSERT_TRUE(waitUntil([&] { return mock().control({{"op", "inject"}}).value("held", 0) == 1; }))
            << json(lines()).dump();
    }
    // A watch channel opened with Alice's token, listening.
    void openChannel()
    {
        auto account = run(manager->refreshAccountIfNeeded());
        ASSERT_TRUE(account);
        QuivenWebSocketClient watcher;
        watcher.updateAccessToken(account->accessToken());
        channel = std::make_shared<WatchChannel>();
        bool opened = false;
        run([](QuivenWebSocketClient& from, WatchChannel& into, bool& ok) -> QCoro::Task<void> {
            auto result = co_await from.watchWatchlistUpdates(kDorvex, std::string(kOrgA));
            ok = result.has_value();
            if (ok)
                into.connection = *result;
        }(watcher, *channel, opened));
        ASSERT_TRUE(opened);
        listen(channel);
    }
    // The next reads of the Dorvex's pool-statistics page give this reading (null: no pool).
    void page(const json& pool, int reads = 1)
    {
        json reading = json::object();
        if (!pool.is_null())
            reading["pool"] = pool;
        pageText(reading.dump(), reads);
    }
    void pageText(const std::string& text, int reads = 1)
    {
        ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "page"}, {"device", kDorvex}, {"lid", 0xC9},
                                    {"text", text}, {"reads", reads}})
                      .value("result", -1),
                  0);
    }
    static json pool(uint64_t rbytes, uint64_t wbytes, uint64_t flushes)
    {
        return {{"ios_reads", 10}, {"ios_rbytes", rbytes}, {"ios_writes", 5}, {"ios_wbytes", wbytes}, {"ios_flushes", flushes}};
    }
    std::optional<WatchListService::DeviceState> dorvex() const { return service->deviceState(kDorvex); }
    // Signed in, the Dorvex connected and watched, its first reading taken and both loops asleep.
    void watchedWithFirstSample(const json& first, bool withChannel = false)
    {
        if (!manager->currentAccount())
            signIn(kAlice);
        if (withChannel)
            openChannel();
        else
            watch("test-watcher");
        page(first);
        run(service->setConnectedDevices({kDorvex}));
        run(service->setPollingEnabled(true));
        ASSERT_TRUE(waitUntil([&] { return dorvex() && dorvex()->lastPoolStats.has_value() && loopWaits() == 2; }))
            << json(lines()).dump();
    }
    void waitForSenderEnd()
    {
        ASSERT_TRUE(waitUntil([&] { return dorvex() && !dorvex()->updateTask; })) << json(lines()).dump();
    }

    platform::oslog::ScopedCapture capture;
    std::shared_ptr<platform::dispatch::ManualTimeSource> clock;
    std::shared_ptr<WatchListService> service;
    std::vector<WatchListService::Wait> waits;
    std::shared_ptr<WatchChannel> channel;
};

TEST_F(WatchList, SignedOutRecordsTheDevicesOnceAndStartsNothing)
{
    run(service->setConnectedDevices({kDorvex, kTessuk, kDorvex}));
    EXPECT_EQ(service->deviceCount(), 2u);
    EXPECT_EQ(service->connectedDevices(), (std::vector<std::string>{kDorvex, kTessuk}));
    for (const char* fguid : {kDorvex, kTessuk}) {
        auto record = service->deviceState(fguid);
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->watcherTask);
    }
    // The value polling already has writes nothing.
    run(service->setPollingEnabled(false));
    EXPECT_TRUE(lines().empty()) << json(lines()).dump();
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->pendingCalls(), 0u);
    EXPECT_TRUE(waits.empty());

    // Removing one stops it once; a GUID without a record only logs.
    run(service->setConnectedDevices({kTessuk}));
    EXPECT_FALSE(dorvex());
    service->stop("no-such-device");
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string("Stopped watchlist service for ") + kDorvex,
                                                 "Stopped watchlist service for no-such-device"}));
}

TEST_F(WatchList, RepeatedValuesAndRepeatedDevicesChangeNothing)
{
    signIn(kAlice);
    run(service->setPollingEnabled(true));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Resumed watchlist polling"}));
    run(service->setPollingEnabled(true));
    // One GUID twice: one record, one watcher, one request.
    mark();
    run(service->setConnectedDevices({kDorvex, kDorvex}));
    ASSERT_TRUE(waitUntil([&] { return loopWaits() == 1; }));
    EXPECT_EQ(service->deviceCount(), 1u);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Resumed watchlist polling",
                                                 std::string("Started watchlist watcher polling for ") + kDorvex}));
    EXPECT_EQ(sent("GET", "/devices/v2/device/{fguid}/watchlist/metrics").size(), 1u);
    // The same set again starts nothing more.
    run(service->setConnectedDevices({kDorvex}));
    EXPECT_EQ(lines().size(), 2u) << json(lines()).dump();
}

TEST_F(WatchList, SigningOutStopsEachDeviceAndStopAllLeavesNothing)
{
    signIn(kAlice);
    run(service->setConnectedDevices({kDorvex, kTessuk}));
    run(service->setPollingEnabled(true));
    ASSERT_TRUE(waitUntil([&] { return loopWaits() == 2; }));
    capture.clear();
    run(service->setPollingEnabled(false));
    auto out = lines();
    ASSERT_EQ(out.size(), 3u) << json(out).dump();
    EXPECT_EQ(out.back(), "Paused watchlist polling while signed out");
    EXPECT_EQ(count(std::string("Stopped watchlist service for ") + kDorvex), 1u);
    EXPECT_EQ(count(std::string("Stopped watchlist service for ") + kTessuk), 1u);
    EXPECT_EQ(service->deviceCount(), 2u);

    capture.clear();
    run(service->setPollingEnabled(true));
    out = lines();
    ASSERT_EQ(out.size(), 3u) << json(out).dump();
    EXPECT_EQ(out.back(), "Resumed watchlist polling");
    EXPECT_EQ(count(std::string("Started watchlist watcher polling for ") + kDorvex), 1u);
    EXPECT_EQ(count(std::string("Started watchlist watcher polling for ") + kTessuk), 1u);
    ASSERT_TRUE(waitUntil([&] { return loopWaits() == 4; }));
    capture.clear();
    run(service->stopAll());
    out = lines();
    EXPECT_EQ(out.size(), 2u) << json(out).dump();
    EXPECT_EQ(count("Paused watchlist polling while signed out"), 0u);
    EXPECT_EQ(service->deviceCount(), 0u);
    EXPECT_TRUE(service->connectedDevices().empty());
}

// Signed out while polling is on: every count request fails, and the loop keeps asking with a
// growing delay; the count of failures stops at 10, and the first success brings the wait back
// to the poll interval.
TEST_F(WatchList, TwelveFailuresLeaveTenAndASuccessGivesThePollInterval)
{
    run(service->setConnectedDevices({kDorvex}));
    run(service->setPollingEnabled(true));
    ASSERT_TRUE(waitUntil([&] { return loopWaits() == 1; }));
    for (int i = 1; i < 12; ++i)
        step(WatchListService::maxRetryDelay, 1);
    ASSERT_EQ(waits.size(), 12u);
    const std::vector<int64_t> lengths = {48, 96, 192, 384, 720, 720, 720, 720, 720, 720, 720, 720};
    for (size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(waits[i].task, "watcher");
        EXPECT_EQ(waits[i].failures, std::min<int>(static_cast<int>(i) + 1, 10));
        EXPECT_EQ(waits[i].seconds, lengths[i]);
    }
    const std::string failed = std::string("Watchlist watcher polling failed for ") + kDorvex + ": ";
    size_t failures = 0;
    for (const auto& l : lines())
        failures += l.starts_with(failed);
    EXPECT_EQ(failures, 12u) << json(lines()).dump();
    EXPECT_FALSE(dorvex()->watcherPollInFlight);

    signIn(kAlice);
    step(WatchListService::maxRetryDelay, 1);
    EXPECT_EQ(waits.back().failures, 0);
    EXPECT_EQ(waits.back().seconds, 30);
    EXPECT_FALSE(dorvex()->isWatched);
}

TEST_F(WatchList, AFallFromTwoWatchersToNoneDropsTheStatisticsTheDateAndThePendingUpdate)
{
    watch("second-watcher");
    watchedWithFirstSample(pool(100, 100, 1));
    EXPECT_TRUE(dorvex()->isWatched);
    EXPECT_TRUE(dorvex()->lastReadWriteActivityAt);
    // The first changed reading is held in its delivery, the second waits in the slot.
    inject("hold");
    page(pool(200, 100, 1));
    step(30, 2);
    ASSERT_TRUE(waitUntil([&] { return dorvex()->updateTask && !dorvex()->pendingUpdate; }));
    heldByTheCloud();
    page(pool(300, 100, 1));
    step(30, 2);
    ASSERT_TRUE(dorvex()->pendingUpdate);

    watch("test-watcher", true);
    watch("second-watcher", true);
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(waitUntil([&] { return dorvex() && !dorvex()->isWatched; }));
    auto record = dorvex();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isWatched);
    EXPECT_FALSE(record->poolStatsTask);
    EXPECT_FALSE(record->lastPoolStats);
    EXPECT_FALSE(record->lastReadWriteActivityAt);
    EXPECT_FALSE(record->pendingUpdate);
    // The cancelled delivery ends once its channel opens, and sends nothing.
    EXPECT_EQ(mock().control({{"op", "release"}}).value("released", 0), 1);
    waitForSenderEnd();
    EXPECT_EQ(sentLines(), 0u);
    ASSERT_TRUE(waitUntil([&] { return !sent("CLOSE", kUpdateRoute).empty(); }));
    EXPECT_EQ(sent("CLOSE", kUpdateRoute).front().value("status", 0), 1000);
}

TEST_F(WatchList, ARemovedDeviceKeepsItsRecordUntilItsUpdateTaskEnds)
{
    watchedWithFirstSample(pool(100, 100, 1));
    inject("hold");
    page(pool(200, 100, 1));
    step(30, 2);
    ASSERT_TRUE(waitUntil([&] { return dorvex()->updateTask != nullptr; }));
    heldByTheCloud();
    capture.clear();
    run(service->setConnectedDevices({}));
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string("Stopped watchlist service for ") + kDorvex}));
    auto record = dorvex();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->watcherTask);
    EXPECT_FALSE(record->poolStatsTask);
    EXPECT_TRUE(record->updateTask);
    EXPECT_EQ(mock().control({{"op", "release"}}).value("released", 0), 1);
    ASSERT_TRUE(waitUntil([&] { return !dorvex(); }));
    EXPECT_EQ(sentLines(), 0u);
}

TEST_F(WatchList, StillBytesStopReadingAfterExactlyTwoMinutesUntilTheDeviceIsWatchedAnew)
{
    // The first sample sends nothing; the same reading again sends nothing either.
    watchedWithFirstSample(pool(100, 100, 1));
    page(pool(100, 100, 1), 4);
    for (int i = 0; i < 3; ++i)
        step(30, 2);
    EXPECT_TRUE(dorvex()->poolStatsTask);
    step(30, 1);
    ASSERT_TRUE(waitUntil([&] { return dorvex()->poolStatsPollingStoppedForInactivity; }));
    auto record = dorvex();
    EXPECT_FALSE(record->poolStatsTask);
    EXPECT_TRUE(record->poolStatsPollingStoppedForInactivity);
    EXPECT_FALSE(record->lastPoolStats);
    EXPECT_FALSE(record->lastReadWriteActivityAt);
    EXPECT_TRUE(record->isWatched);
    const std::string stopped =
        std::string("Stopped watchlist pool stats polling for ") + kDorvex + " after two minutes without read/write activity";
    EXPECT_EQ(count(stopped), 1u);
    EXPECT_EQ(sentLines(), 0u);
    EXPECT_FALSE(record->updateTask);

    // Still watched: no restart.
    step(30, 1);
    EXPECT_FALSE(dorvex()->poolStatsTask);
    const std::string started = std::string("Started watchlist pool stats polling for ") + kDorvex;
    EXPECT_EQ(count(started), 1u);
    // A count of 0 and then 1 starts reading again, with a first sample.
    watch("test-watcher", true);
    step(30, 1);
    EXPECT_FALSE(dorvex()->poolStatsPollingStoppedForInactivity);
    watch("test-watcher");
    page(pool(100, 100, 1));
    step(30, 2);
    EXPECT_EQ(count(started), 2u);
    ASSERT_TRUE(waitUntil([&] { return dorvex()->lastPoolStats.has_value(); }));
    EXPECT_EQ(sentLines(), 0u);
}

// Readings after the first sample, 30 s apart: which are sent, and when reading stops (the
// inactivity clock starts at the first sample and again at each move of the read or written bytes).
TEST_F(WatchList, ReadingsAreSentWhenTheyChangeAndOnlyByteMovesCountAsActivity)
{
    struct Case {
        const char* name;
        std::vector<json> readings;  // after the first sample pool(100, 100, 1)
        size_t sent;
        size_t stoppedAfter;  // the reading that stops reading (1-based), 0: none
    };
    const std::vector<Case> cases = {
        {"flush count only: sent each time, the clock runs on",
         {pool(100, 100, 2), pool(100, 100, 3), pool(100, 100, 4), pool(100, 100, 5)}, 4, 4},
        {"smaller read bytes are activity",
         {pool(50, 100, 1), pool(50, 100, 1), pool(50, 100, 1), pool(50, 100, 1), pool(50, 100, 1)}, 1, 5},
        {"smaller written bytes are activity",
         {pool(100, 10, 1), pool(100, 10, 1), pool(100, 10, 1), pool(100, 10, 1), pool(100, 10, 1)}, 1, 5},
        {"a lost pool is activity and a change",
         {json(), json(), json(), json(), json()}, 1, 5},
        {"identical readings", {pool(100, 100, 1), pool(100, 100, 1), pool(100, 100, 1), pool(100, 100, 1)}, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        watchedWithFirstSample(pool(100, 100, 1));
        for (size_t i = 0; i < c.readings.size(); ++i) {
            page(c.readings[i]);
            const bool stops = i + 1 == c.stoppedAfter;
            step(30, stops ? 1 : 2);
            if (stops)
                ASSERT_TRUE(waitUntil([&] { return dorvex()->poolStatsPollingStoppedForInactivity; })) << "reading " << i + 1;
            else
                EXPECT_FALSE(dorvex()->poolStatsPollingStoppedForInactivity) << "reading " << i + 1;
            // Each delivery ends before the next reading, which would otherwise fold into it.
            ASSERT_TRUE(waitUntil([&] { return !dorvex()->updateTask; })) << "reading " << i + 1;
        }
        // An update queued by the reading that stopped the reads is still delivered.
        ASSERT_TRUE(waitUntil([&] { return sentLines() == c.sent && !dorvex()->updateTask; }))
            << sentLines() << " sent; lines: " << json(lines()).dump();
        run(service->stopAll());
        ASSERT_TRUE(waitUntil([&] { return service->quiet(); }));
        capture.clear();
        waits.clear();
        watch("test-watcher", true);
    }
}

TEST_F(WatchList, AnUpdateCarriesTheReadingUnderItsOnePageNameAndNoHostMembers)
{
    watchedWithFirstSample(pool(100, 100, 1), true);
    mark();
    const json reading = {{"pool", pool(4096, 100, 1)}};
    page(reading["pool"]);
    step(30, 2);
    ASSERT_TRUE(waitUntil([&] { return channel->events.size() == 1; })) << json(lines()).dump();
    const json& event = channel->events[0];
    EXPECT_EQ(event.value("device_id", ""), kDorvex);
    EXPECT_EQ(event.value("evt_sub", ""), std::string("qcsn_") + kDorvex);
    EXPECT_TRUE(event.contains("ts"));
    for (const char* absent : {"correlation_id", "hostname", "hostid", "host_username", "host_ip", "host_ip_type"})
        EXPECT_FALSE(event.contains(absent)) << absent;
    const json& data = event["evt_data"];
    EXPECT_EQ(data.value("evt_type", ""), "DCSM_GENERAL_METADATA");
    ASSERT_EQ(data["metadata"].size(), 1u) << data.dump();
    EXPECT_EQ(data["metadata"]["qvn.log.pool_stats"], reading);
    EXPECT_EQ(data["metadata_key_attrs"]["flattenable_dict"], true);
    // Each delivery opens its own channel and closes it normally.
    ASSERT_TRUE(waitUntil([&] { return sent("CLOSE", kUpdateRoute).size() == 1; }));
    EXPECT_EQ(sent("CLOSE", kUpdateRoute)[0].value("status", 0), 1000);
    // The token goes in a header, never in the address or a line.
    const auto account = run(manager->refreshAccountIfNeeded());
    ASSERT_TRUE(account);
    for (const auto& entry : sent("GET", kUpdateRoute))
        EXPECT_EQ(entry.value("target", "").find(account->accessToken()), std::string::npos);
    for (const auto& l : lines())
        EXPECT_EQ(l.find(account->accessToken()), std::string::npos) << l;
}

TEST_F(WatchList, ReadingsDuringOneDeliveryFoldIntoTheNewest)
{
    watchedWithFirstSample(pool(100, 100, 1), true);
    inject("hold");
    page(pool(200, 100, 1));
    step(30, 2);
    ASSERT_TRUE(waitUntil([&] { return dorvex()->updateTask && !dorvex()->pendingUpdate; }));
    heldByTheCloud();
    for (uint64_t bytes : {300, 400, 500}) {
        page(pool(bytes, 100, 1));
        step(30, 2);
    }
    EXPECT_EQ(mock().control({{"op", "release"}}).value("released", 0), 1);
    ASSERT_TRUE(waitUntil([&] { return channel->events.size() == 2 && !dorvex()->updateTask; }))
        << channel->events.size() << " events; lines: " << json(lines()).dump();
    const auto bytesOf = [](const json& event) {
        return event["evt_data"]["metadata"]["qvn.log.pool_stats"]["pool"].value("ios_rbytes", 0);
    };
    EXPECT_EQ(bytesOf(channel->events[0]), 200);
    EXPECT_EQ(bytesOf(channel->events[1]), 500);
    EXPECT_EQ(sentLines(), 2u);
}

// A failed delivery backs off and tries again; a reading that arrived meanwhile takes the failed
// one's place.
TEST_F(WatchList, AFailedDeliveryIsRetriedAfterItsBackOffWithTheNewestReading)
{
    struct Case {
        const char* kind;
        bool newerDuringTheSend;
        uint64_t sentBytes;
    };
    for (const Case c : {Case{"ws-refuse", false, 200}, Case{"hang", true, 300}}) {
        SCOPED_TRACE(c.kind);
        // An opening that never gets an answer fails at the client's opening time-out.
        service->setChannelTimeout(std::chrono::milliseconds(300));
        watchedWithFirstSample(pool(100, 100, 1), true);
        inject(c.kind);
        page(pool(200, 100, 1));
        if (c.newerDuringTheSend) {
            step(30, 2);
            page(pool(300, 100, 1));
            ASSERT_TRUE(waitUntil([&] { return !sent("GET", kUpdateRoute).empty(); }));
            step(30, 2);
        } else {
            step(30, 2);
        }
        const auto backOff = [&] {
            return std::find_if(waits.begin(), waits.end(), [](const auto& w) { return w.task == "update"; });
        };
        ASSERT_TRUE(waitUntil([&] { return backOff() != waits.end(); })) << json(lines()).dump();
        EXPECT_EQ(backOff()->failures, 1);
        EXPECT_EQ(backOff()->seconds, 48);
        const std::string failed = std::string("Watchlist update send failed for ") + kDorvex + ": ";
        size_t failures = 0;
        for (const auto& l : lines())
            failures += l.starts_with(failed);
        EXPECT_EQ(failures, 1u) << json(lines()).dump();
        EXPECT_TRUE(channel->events.empty());
        // The back-off ends 48 s later; the loops' own reads give the same reading meanwhile.
        page(pool(c.sentBytes, 100, 1), 3);
        clock->advance(std::chrono::seconds(48));
        ASSERT_TRUE(waitUntil([&] { return channel->events.size() == 1 && !dorvex()->updateTask; }))
            << json(lines()).dump();
        EXPECT_EQ(channel->events[0]["evt_data"]["metadata"]["qvn.log.pool_stats"]["pool"].value("ios_rbytes", 0),
                  c.sentBytes);
        EXPECT_EQ(sentLines(), 1u);

        channel->connection->close(QuivenWebSocketConnection::kNormalClosure, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return channel->ended; }));
        channel.reset();
        run(service->stopAll());
        ASSERT_TRUE(waitUntil([&] { return service->quiet(); }));
        cloudQuiet();
        mock().control({{"op", "inject"}, {"clear", true}});
        signOut();
        capture.clear();
        waits.clear();
    }
}

TEST_F(WatchList, ADeviceUnwatchedDuringABackOffSendsNothing)
{
    watchedWithFirstSample(pool(100, 100, 1));
    inject("ws-refuse");
    page(pool(200, 100, 1));
    step(30, 2);
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(waits.begin(), waits.end(), [](const auto& w) { return w.task == "update"; });
    })) << json(lines()).dump();
    watch("test-watcher", true);
    page(pool(300, 100, 1));
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(waitUntil([&] { return dorvex() && !dorvex()->isWatched; }));
    waitForSenderEnd();
    EXPECT_FALSE(dorvex()->pendingUpdate);
    EXPECT_FALSE(dorvex()->poolStatsTask);
    step(WatchListService::maxRetryDelay, 1);
    EXPECT_EQ(sentLines(), 0u);
    EXPECT_FALSE(dorvex()->updateTask);
}

TEST_F(WatchList, PagesThatHoldNoReadingFailTheReadAndBackOff)
{
    struct Case {
        std::string text;
        std::string ending;  // of the failure line; empty: any decoding error
    };
    const std::string failed = std::string("Watchlist pool stats polling failed for ") + kDorvex + ": ";
    for (const Case& c : {Case{"", "Pool statistics are unavailable."}, Case{"not json", ""}}) {
        SCOPED_TRACE(c.text);
        watchedWithFirstSample(pool(100, 100, 1));
        pageText(c.text);
        step(30, 2);
        auto poolWait = std::find_if(waits.rbegin(), waits.rend(), [](const auto& w) { return w.task == "poolStats"; });
        ASSERT_NE(poolWait, waits.rend());
        EXPECT_EQ(poolWait->failures, 1);
        EXPECT_EQ(poolWait->seconds, 48);
        size_t matching = 0;
        for (const auto& l : lines())
            matching += l.starts_with(failed) && (c.ending.empty() || l == failed + c.ending);
        EXPECT_EQ(matching, 1u) << json(lines()).dump();
        // The watcher and the reference reading are untouched.
        EXPECT_TRUE(dorvex()->isWatched);
        EXPECT_TRUE(dorvex()->lastPoolStats);
        EXPECT_FALSE(dorvex()->poolStatsPollInFlight);
        run(service->stopAll());
        ASSERT_TRUE(waitUntil([&] { return service->quiet(); }));
        capture.clear();
        waits.clear();
        watch("test-watcher", true);
    }
}

// The stand-in's own pool: its counters move with the device's clock in the mode it is given,
// and a read moves nothing.
TEST_F(WatchList, TheDevicesOwnIOMovesItsCountersOnItsClock)
{
    signIn(kAlice);
    openChannel();
    run(service->setConnectedDevices({kDorvex}));
    run(service->setPollingEnabled(true));
    ASSERT_TRUE(waitUntil([&] { return dorvex() && dorvex()->lastPoolStats.has_value() && loopWaits() == 2; }));
    EXPECT_EQ(harness->control({{"op", "io"}, {"device", kDorvex}, {"mode", "busy"}}).value("error", ""), "EINVAL");
    const auto counters = [&](size_t i, const char* key) {
        return channel->events.at(i)["evt_data"]["metadata"]["qvn.log.pool_stats"]["pool"].value(key, uint64_t(0));
    };
    struct Case {
        const char* mode;
        size_t events;
    };
    for (const Case c : {Case{"rw", 1}, Case{"flush", 2}, Case{"idle", 2}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(harness->control({{"op", "io"}, {"device", kDorvex}, {"mode", c.mode}}).value("result", -1), 0);
        ASSERT_EQ(harness->control({{"op", "jobs.tick"}, {"ms", 1000u}}).value("result", -1), 0);
        step(30, 2);
        ASSERT_TRUE(waitUntil([&] { return channel->events.size() == c.events && !dorvex()->updateTask; }))
            << channel->events.size() << " events; lines: " << json(lines()).dump();
    }
    EXPECT_EQ(counters(1, "ios_rbytes"), counters(0, "ios_rbytes"));
    EXPECT_EQ(counters(1, "ios_wbytes"), counters(0, "ios_wbytes"));
    EXPECT_EQ(counters(1, "ios_flushes"), counters(0, "ios_flushes") + 1000);
}

}  // namespace
}  // namespace quiven
