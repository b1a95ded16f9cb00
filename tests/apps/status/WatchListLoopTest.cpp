// The watch-list service over the real driver client and account manager, against the
// in-process stand-in (its pool-statistics page given reading by reading) and the mock cloud
// (its watcher figures set through the control channel), its loops stepped by a manual clock.
#include "RegistrationFixture.h"

#include "apps/status/WatchListService.h"
#include "driverclient/DriverClient.h"
#include "platform/dispatch/TimeSource.h"
#include "platform/oslog/OSLog.h"
#include "telemetry/client/DCSMVorcastEvent.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quiven {
namespace {

using nlohmann::json;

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
        service = std::make_shared<WatchListService>(client, 30, 120, clock, [this](int64_t lo, int64_t hi) {
            draws.push_back(hi);
            return lo;
        });
    }
    void TearDown() override
    {
        if (service) {
            run(service->stopAll());
            // A read, request or delivery under way ends before the driver client and the cloud go.
            EXPECT_TRUE(waitUntil([&] { return service->quiet(); }));
            cloudQuiet();
            service.reset();
        }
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
    // The loops have each ended their step and sleep on the clock again.
    void sleeping(size_t loops)
    {
        ASSERT_TRUE(waitUntil([&] { return clock->pendingCalls() == loops; }))
            << clock->pendingCalls() << " sleeping, lines: " << json(lines()).dump();
    }
    void advance(int64_t seconds) { clock->advance(std::chrono::seconds(seconds)); }
    void watch(const std::string& fguid, bool remove = false)
    {
        json answer = mock().control({{"op", "watch"}, {"device", fguid}, {"client", "test-watcher"}, {"remove", remove}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    // The next read of the device's pool-statistics page gives these counters (none: no pool).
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
    // Signed in, the Dorvex watched, its first reading taken.
    void watchedWithFirstSample(const json& first)
    {
        watch(kDorvex);
        page(first);
        signIn(kAlice);
        run(service->setConnectedDevices({kDorvex}));
        run(service->setPollingEnabled(true));
        ASSERT_TRUE(waitUntil([&] { return dorvex() && dorvex()->lastPoolStats.has_value(); })) << json(lines()).dump();
        sleeping(2);
    }

    platform::oslog::ScopedCapture capture;
    std::shared_ptr<platform::dispatch::ManualTimeSource> clock;
    std::shared_ptr<WatchListService> service;
    std::vector<int64_t> draws;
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
    run(service->setPollingEnabled(false));
    EXPECT_TRUE(lines().empty()) << json(lines()).dump();
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->pendingCalls(), 0u);

    // Removing one stops it once; a GUID without a record only logs.
    run(service->setConnectedDevices({kTessuk}));
    EXPECT_FALSE(dorvex());
    service->stop("no-such-device");
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string("Stopped watchlist service for ") + kDorvex,
                                                 "Stopped watchlist service for no-such-device"}));
}

TEST_F(WatchList, SigningOutStopsEachDeviceAndStopAllLeavesNothing)
{
    signIn(kAlice);
    run(service->setConnectedDevices({kDorvex, kTessuk}));
    run(service->setPollingEnabled(true));
    sleeping(2);
    capture.clear();
    run(service->setPollingEnabled(false));
    auto out = lines();
    ASSERT_EQ(out.size(), 3u) << json(out).dump();
    EXPECT_EQ(out.back(), "Paused watchlist polling while signed out");
    EXPECT_EQ(count(std::string("Stopped watchlist service for ") + kDorvex), 1u);
    EXPECT_EQ(count(std::string("Stopped watchlist service for ") + kTessuk), 1u);
    EXPECT_EQ(service->deviceCount(), 2u);

    run(service->setPollingEnabled(true));
    sleeping(2);
    capture.clear();
    run(service->stopAll());
    out = lines();
    EXPECT_EQ(out.size(), 2u) << json(out).dump();
    EXPECT_EQ(count("Paused watchlist polling while signed out"), 0u);
    EXPECT_EQ(service->deviceCount(), 0u);
    EXPECT_TRUE(service->connectedDevices().empty());
}

}  // namespace
}  // namespace quiven
