// The refresh queue against the stand-in, read from what the stand-in was asked for: the pages
// of a state pass and of a fault pass, which devices a request reads, one request at a time in
// order, a failed page, a pass that never ends, a device that goes mid-pass, and the rules the
// queue's asserts enforce.
#include "PassFixture.h"

#include "platform/defaults/Defaults.h"

#include <fmt/format.h>

#include <set>

using quiven::DriverChange;
using quiven::DriverError;
using quiven::ErrorCompletion;
using quiven::LocalizedError;
using nlohmann::json;

namespace {

const std::vector<int> kPassPages = {0xC2, 0xD7, 0xD0, 0xDA, 0xD9, 0xD8, 0xCC, 0xDE, 0xDF};
const std::vector<int> kPortablePassPages = {0xC2, 0xD7, 0xD0, 0xDA, 0xD9, 0xD8, 0xCC, 0xDE, 0xDF, 0xEB, 0xEA};

class Refresh : public PassFixture {
protected:
    static json idleTessuk()
    {
        return scenario([](json& s) { s["devices"][1]["connections"][0]["state"] = "PS_LINK"; });
    }
    // A client that drops the refreshes its devices ask for without a completion, so that only
    // the test's own requests read anything.
    void startQuiet(json s = DriverClientFixture::scenario()) { start(std::move(s), false); }

    // Queues a state request on the queue; its completion's error goes to the promise.
    void enqueue(const std::optional<std::string>& fguid, bool fast, std::shared_ptr<std::promise<Error>> done)
    {
        onQueue([&] {
            client->enqueueRefresh(fguid, fast, [done](Error error) { done->set_value(std::move(error)); });
            return 0;
        });
    }
    static Error waitFor(const std::shared_ptr<std::promise<Error>>& done)
    {
        auto future = done->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }
    bool idle()
    {
        return onQueue([&] { return !client->refreshPending() && client->refreshRequests().empty(); });
    }
};

TEST_F(Refresh, AStatePassReadsEveryPageTheRadioPagesOnlyOnAPortableKnownBeforeThePass)
{
    startQuiet();
    harness->requests().clear();
    // The first pass finds no firmware record cached yet: neither model reads the radio pages.
    EXPECT_FALSE(refreshAndWait(std::nullopt));
    EXPECT_EQ(pagesRead(kDorvex), kPassPages);
    EXPECT_EQ(pagesRead(kTessuk), kPassPages);
    EXPECT_EQ(client->getDeviceTypeForDevice(kTessuk), quiven::DeviceType::tessuk);

    harness->requests().clear();
    EXPECT_FALSE(refreshAndWait(std::nullopt));
    EXPECT_EQ(pagesRead(kDorvex), kPassPages);
    EXPECT_EQ(pagesRead(kTessuk), kPortablePassPages);
    EXPECT_TRUE(client->getBLEInfoForDevice(kTessuk));
    EXPECT_TRUE(client->getProjectLogForDevice(kTessuk));
    EXPECT_FALSE(client->getBLEInfoForDevice(kDorvex));
    EXPECT_TRUE(idle());
}

TEST_F(Refresh, RequestsRunOneAtATimeInOrderTheNextInALaterTurn)
{
    startQuiet();
    struct Seen {
        std::vector<std::string> order;
        bool firstStillPending = false;
        size_t waitingInFirst = 0;
        bool betweenIdle = false;
        size_t waitingBetween = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto done = std::make_shared<std::promise<void>>();
    harness->requests().clear();
    onQueue([&] {
        auto queue = client->notificationQueue();
        client->enqueueRefresh(kDorvex, false, [this, seen, queue](Error) {
            seen->order.push_back("first");
            seen->firstStillPending = client->refreshPending();
            seen->waitingInFirst = client->refreshRequests().size();
            // Queued inside the completion: it runs before the next request is taken.
            queue.async([this, seen] {
                seen->betweenIdle = !client->refreshPending();
                seen->waitingBetween = client->refreshRequests().size();
            });
        });
        client->enqueueRefresh(kTessuk, false, [seen, done](Error) {
            seen->order.push_back("second");
            done->set_value();
        });
        EXPECT_TRUE(client->refreshPending());
        EXPECT_EQ(client->refreshRequests().size(), 1u);
        return 0;
    });
    ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(seen->order, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(seen->firstStillPending);
    EXPECT_EQ(seen->waitingInFirst, 1u);
    EXPECT_TRUE(seen->betweenIdle);
    EXPECT_EQ(seen->waitingBetween, 1u);
    // The first pass's reads all came before the second's.
    std::vector<std::string> readers;
    for (const auto& r : harness->requests().all())
        if (r.opcode == 0x02 && (readers.empty() || readers.back() != r.fguid))
            readers.push_back(r.fguid);
    EXPECT_EQ(readers, (std::vector<std::string>{kDorvex, kTessuk}));
}

TEST_F(Refresh, WithoutShouldNotifyARequestWithoutCompletionReadsNothing)
{
    startQuiet();
    harness->requests().clear();
    onQueue([&] {
        client->enqueueRefresh(kDorvex, false, nullptr);
        EXPECT_FALSE(client->refreshPending());
        EXPECT_TRUE(client->refreshRequests().empty());
        return 0;
    });
    EXPECT_TRUE(pagesRead(kDorvex).empty());
    // The same request with a completion runs.
    auto done = std::make_shared<std::promise<Error>>();
    enqueue(kDorvex, false, done);
    EXPECT_FALSE(waitFor(done));
    EXPECT_EQ(pagesRead(kDorvex), kPassPages);
}

TEST_F(Refresh, AnUnknownGuidRefreshesEveryRunningDeviceANamedOneEvenWhenIdle)
{
    startQuiet(idleTessuk());
    harness->requests().clear();
    EXPECT_FALSE(refreshAndWait(kUnknown));
    EXPECT_EQ(pagesRead(kDorvex), kPassPages);
    EXPECT_TRUE(pagesRead(kTessuk).empty());

    // Named, the idle device is in the pass: every read fails at once for want of a port.
    harness->requests().clear();
    EXPECT_TRUE(isPassFailure(refreshAndWait(kTessuk)));
    EXPECT_TRUE(logged("refreshState() getFWInfo failed: "));
    EXPECT_TRUE(logged("refreshState() getFRUs failed: "));
    EXPECT_TRUE(harness->requests().all().empty());
}

TEST_F(Refresh, WithNoRunningDeviceAPassCompletesCleanAndStillNotifies)
{
    start(scenario([](json& s) {
        for (auto& d : s["devices"])
            d["connections"][0]["state"] = "PS_LINK";
    }));
    record(client);
    EXPECT_FALSE(refreshAndWait(std::nullopt));
    EXPECT_GE(recorded().count(DriverChange::refresh), 1u);
}

TEST_F(Refresh, AFastPassSendsNoRefreshChange)
{
    start();
    // What the devices asked for at start has run once a request of the test's own has.
    EXPECT_FALSE(refreshAndWait(std::nullopt, true));
    record(client);
    size_t before = recorded().count(DriverChange::refresh);
    harness->requests().clear();
    EXPECT_FALSE(refreshAndWait(kDorvex, true));
    EXPECT_EQ(pagesRead(kDorvex), kPassPages);
    EXPECT_EQ(recorded().count(DriverChange::refresh), before);
    EXPECT_FALSE(refreshAndWait(kDorvex, false));
    EXPECT_EQ(recorded().count(DriverChange::refresh), before + 1);
}

TEST_F(Refresh, OnlyAFullPassRunsTheHostsOwnFaultChecks)
{
    // No profiler lies beside the test, so each run of the checks leaves its failure line.
    startQuiet();
    EXPECT_FALSE(refreshAndWait(kDorvex, true));
    EXPECT_FALSE(logged("checkForFaultsInSystemProfiler failed"));
    EXPECT_FALSE(refreshAndWait(kDorvex, false));
    EXPECT_TRUE(logged("checkForFaultsInSystemProfiler failed"));
}

TEST_F(Refresh, OnlyTheThermalPageFailingKeepsWhatTheOtherStepsStored)
{
    startQuiet();
    inject("fail", kDorvex, 0xCC);
    Error error = refreshAndWait(kDorvex);
    ASSERT_TRUE(isPassFailure(error)) << (error ? error->code() : "no error");
    EXPECT_EQ(error->localizedDescription(), DriverError::connectionError(7, 5).localizedDescription());
    EXPECT_TRUE(logged("refreshState() getThermInfo failed: " + DriverError::decodeFailed.localizedDescription()));
    EXPECT_FALSE(logged("refreshState() getFWInfo failed"));
    // Nothing was read before this pass: what is there now, it stored.
    EXPECT_FALSE(client->getThermInfoForDevice(kDorvex));
    EXPECT_TRUE(client->getFWInfoForDevice(kDorvex));
    EXPECT_TRUE(client->getNSInfoForDevice(kDorvex));
    EXPECT_TRUE(client->getFRUsForDevice(kDorvex));
    EXPECT_TRUE(client->getCtlrPortInfoForDevice(kDorvex));
}

TEST_F(Refresh, AFailedPassStillSendsTheRefreshChange)
{
    start();
    EXPECT_FALSE(refreshAndWait(std::nullopt, true));
    record(client);
    size_t before = recorded().count(DriverChange::refresh);
    inject("fail", kDorvex, 0xCC);
    EXPECT_TRUE(isPassFailure(refreshAndWait(kDorvex)));
    EXPECT_EQ(recorded().count(DriverChange::refresh), before + 1);
}

TEST_F(Refresh, AFaultRefreshReadsThePortAndFaultPagesOfARunningDeviceOnly)
{
    startQuiet(idleTessuk());
    auto faultRefresh = [&](const std::string& fguid) {
        auto done = std::make_shared<std::promise<bool>>();
        client->enqueueRefreshFaults(fguid, [this, done](Error error) {
            // Nothing was queued for it, and nothing runs.
            done->set_value(!error && !client->refreshPending() && client->refreshRequests().empty());
        });
        auto future = done->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    };
    harness->requests().clear();
    EXPECT_TRUE(faultRefresh(kUnknown));
    EXPECT_TRUE(faultRefresh(kTessuk));
    EXPECT_TRUE(harness->requests().all().empty());

    // A running device's fault pass; a failed read is only logged.
    inject("fail", kDorvex, 0xDE);
    auto done = std::make_shared<std::promise<Error>>();
    client->enqueueRefreshFaults(kDorvex, [done](Error error) { done->set_value(std::move(error)); });
    EXPECT_FALSE(waitFor(done));
    EXPECT_EQ(pagesRead(kDorvex), (std::vector<int>{0xD9, 0xD8, 0xDE}));
    EXPECT_TRUE(logged("refreshFaults() getDeviceDetectedFaults failed: "));
    EXPECT_TRUE(client->getCtlrPortInfoForDevice(kDorvex));
}

TEST_F(Refresh, ARescanImportsEveryRunningDevicesContainersAndAFailedImportFailsIt)
{
    constexpr uint32_t kImportSelector = 6;
    // Every container attached here and without a password: each imports without an unlock.
    startQuiet(scenario([](json& s) {
        for (auto& d : s["devices"])
            for (auto& n : d["namespaces"]) {
                n["pwd"] = 0;
                n["attached"] = json::array({"self"});
            }
    }));
    auto importedOn = [&] {
        std::set<std::string> devices;
        for (const auto& r : harness->requests().all())
            if (r.selector == kImportSelector)
                devices.insert(r.fguid);
        return devices;
    };
    ASSERT_FALSE(refreshAndWait(std::nullopt)) << "every device's containers read once";
    harness->requests().clear();
    EXPECT_FALSE(refreshAndWait(kDorvex, true, true));
    EXPECT_EQ(importedOn(), (std::set<std::string>{kDorvex, kTessuk})) << "not only the device named";

    harness->requests().clear();
    EXPECT_FALSE(refreshAndWait(kDorvex, true, false));
    EXPECT_TRUE(importedOn().empty()) << "no import without rescan";

    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"selector", kImportSelector}});
    EXPECT_TRUE(isPassFailure(refreshAndWait(kDorvex, true, true))) << "a clean pass, a failed import";
    EXPECT_TRUE(logged("importAll() importContainer failed"));
}

// The default scenario holds containers attached to no host and locked ones attached here: a
// rescan imports what is attached here, takes the device's "authentication required" for a
// locked one as nothing to import yet, and reports no failure.
TEST_F(Refresh, ARescanOfTheDefaultDevicesImportsWhatIsAttachedHereWithoutAFailure)
{
    constexpr uint32_t kImportSelector = 6;
    startQuiet(scenario());
    ASSERT_FALSE(refreshAndWait(std::nullopt));
    auto containers = [&](const std::string& fguid, const std::function<bool(const json&)>& keep) {
        std::set<uint32_t> nsids;
        const json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                for (const auto& n : d["namespaces"])
                    if (keep(n))
                        nsids.insert(n["nsid"].get<uint32_t>());
        return nsids;
    };
    auto importedFrom = [&](const std::string& fguid) {
        std::set<uint32_t> nsids;
        for (const auto& r : harness->requests().all())
            if (r.selector == kImportSelector && r.fguid == fguid)
                nsids.insert(r.nsid);
        return nsids;
    };
    const auto here = [](const json& n) { return !n["attached"].empty(); };
    const auto locked = [](const json& n) { return !n["attached"].empty() && n["pwd"] != 0; };
    ASSERT_FALSE(containers(kDorvex, locked).empty()) << "the default has a locked container attached here";
    ASSERT_NE(containers(kDorvex, here).size(), containers(kDorvex, [](const json&) { return true; }).size());

    harness->requests().clear();
    EXPECT_FALSE(refreshAndWait(kDorvex, true, true));
    for (const char* fguid : {kDorvex, kTessuk})
        EXPECT_EQ(importedFrom(fguid), containers(fguid, here)) << fguid;
    EXPECT_FALSE(logged("importAll() importContainer failed"));
    EXPECT_TRUE(logged("not importable here"));

    // A real failure of an attached, unlocked container is still reported: with the locked
    // ones let go, the import that fails is that of an unlocked container.
    for (uint32_t nsid : containers(kDorvex, locked))
        ASSERT_EQ(harness->control({{"op", "detach"}, {"device", kDorvex}, {"nsid", nsid}}).value("result", -1), 0);
    ASSERT_FALSE(refreshAndWait(kDorvex));
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"selector", kImportSelector}});
    EXPECT_TRUE(isPassFailure(refreshAndWait(kDorvex, true, true)));
    EXPECT_TRUE(logged("importAll() importContainer failed"));
}

TEST_F(Refresh, AHungPageEndsThePassAtTheTimeOutAndItsLateAnswerIsDropped)
{
    start();
    EXPECT_FALSE(refreshAndWait(std::nullopt, true));
    record(client);
    size_t before = recorded().count(DriverChange::refresh);
    auto& defaults = platform::defaults::Defaults::standard();
    inject("hold", kDorvex, 0xCC);
    auto first = std::make_shared<std::promise<Error>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto second = std::make_shared<std::promise<Error>>();
    onQueue([&] {
        // Only the first request is bounded this tightly: each takes its bound when it starts.
        defaults.set("quivenRefreshTimeout", 0.005);
        client->enqueueRefresh(kDorvex, false, [first, calls](Error error) {
            if (++*calls == 1)
                first->set_value(std::move(error));
        });
        defaults.remove("quivenRefreshTimeout");
        client->enqueueRefresh(kTessuk, true, [second](Error error) { second->set_value(std::move(error)); });
        return 0;
    });
    EXPECT_TRUE(isPassFailure(waitFor(first)));
    EXPECT_TRUE(logged("refreshState() timed out"));
    // The next request ran to its end while the page still hung.
    EXPECT_FALSE(waitFor(second));
    EXPECT_TRUE(idle());
    EXPECT_EQ(recorded().count(DriverChange::refresh), before + 1);

    // The held answer comes now: it reaches no request.
    harness->control({{"op", "release"}});
    // Sent before this pass's reads, the held answer has come once the pass has ended.
    EXPECT_FALSE(refreshAndWait(kDorvex, true));
    EXPECT_EQ(calls->load(), 1);
    EXPECT_EQ(recorded().count(DriverChange::refresh), before + 1);
    EXPECT_TRUE(idle());
}

TEST_F(Refresh, ADeviceUnpluggedMidPassKeepsItsClientUntilThePassEnds)
{
    startQuiet();
    inject("hold", kDorvex, 0xDF);
    harness->requests().clear();
    auto done = std::make_shared<std::promise<Error>>();
    enqueue(kDorvex, false, done);
    ASSERT_TRUE(eventually([&] {
        auto pages = pagesRead(kDorvex);
        return std::find(pages.begin(), pages.end(), 0xDF) != pages.end();
    }));
    std::weak_ptr<quiven::DeviceClient> device = deviceClient(kDorvex);
    plug(kDorvex, false);
    EXPECT_FALSE(deviceClient(kDorvex));
    EXPECT_FALSE(device.expired());
    EXPECT_TRUE(onQueue([&] { return client->refreshPending(); }));
    harness->control({{"op", "release"}});
    waitFor(done);
    EXPECT_TRUE(idle());
    // Then nothing holds it any more.
    EXPECT_TRUE(eventually([&] { return device.expired(); }));
}

using RefreshDeathTest = Refresh;

TEST_F(RefreshDeathTest, TheQueueRulesStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startQuiet();
    EXPECT_DEATH(client->enqueueRefresh(kDorvex, false, [](Error) {}), "runs elsewhere");
    EXPECT_DEATH(onQueue([&] {
                     client->enqueueRefreshFaults(kDorvex, [](Error) {});
                     return 0;
                 }),
                 "must not run on this queue");
}

}  // namespace
