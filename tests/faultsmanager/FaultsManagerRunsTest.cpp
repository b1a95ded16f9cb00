// The faults manager's host checks run for run: the records of the stand-in device (its
// controller-port page, the driver's ports), a registration status, and a system profiler that is
// a small script printing a canned report, printing nothing, failing or hanging. Through the real
// process utility; the manager's queue is a serial queue of the test.
#include "faults/StandIn.h"

#include "account/RegistrationStatus.h"
#include "faultsmanager/FaultsManager.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/ports/DriverPort.h"
#include "logpages/LogPortInfo.h"
#include "platform/oslog/OSLog.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

using namespace quiven;
namespace iok = platform::iokit;
using Doc = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A generous bound on a completion that must come; a passing test never waits for it.
constexpr auto kBound = 60s;

// One bus with the items. (Built from a vector: a braced list of one JSON value is that value for
// one compiler and a one-element array for another.)
Doc topologyWith(std::vector<Doc> items)
{
    Doc bus = {{"_name", "bus0"}, {"device_name_key", "Host"}, {"vendor_name_key", "v"}, {"domain_uuid_key", "D-0"}};
    bus["_items"] = Doc::array();
    for (auto& item : items)
        bus["_items"].push_back(std::move(item));
    Doc doc = {{"SPThunderboltDataType", Doc::array()}};
    doc["SPThunderboltDataType"].push_back(std::move(bus));
    return doc;
}

Doc enclosure(const std::string& upstreamSpeed = "Up to 40 Gb/s")
{
    return {{"_name", "Dorvex"}, {"device_name_key", "Dorvex"}, {"vendor_name_key", "quiven"},
            {"receptacle_upstream_ambiguous_tag", {{"current_speed_key", upstreamSpeed}, {"receptacle_status_key", "c"}}}};
}

RegistrationStatus registered(bool yes)
{
    RegistrationStatus status;
    status.isRegistered = yes;
    return status;
}

// Events with the data of "host.port_training" faults: "host.port_training:1", "host.port_tbt".
std::multiset<std::string> events(const std::optional<LogFaultManagement>& faults)
{
    std::multiset<std::string> out;
    for (const auto& [key, f] : faults ? faults->faults : FaultDictionary{})
        out.insert(f.event.value_or("?") + (f.data ? ":" + f.data->encodeText().value_or("?") : ""));
    return out;
}

class ManagerRuns : public faulttest::StandIn {
protected:
    void SetUp() override
    {
        dir = (std::filesystem::temp_directory_path() / "quiven-faults-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(dir.data()));
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        StandIn::TearDown();
    }

    // An executable shell script; its path.
    std::string script(const std::string& name, const std::string& body)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // A profiler that prints the document.
    std::string printing(const Doc& doc)
    {
        const std::string file = dir + "/report" + std::to_string(++files) + ".json";
        std::ofstream(file) << doc.dump(2);
        return script("profiler" + std::to_string(files), "cat '" + file + "'");
    }
    void useProfiler(const std::string& executable, std::chrono::milliseconds timeout = 4000ms)
    {
        manager.setSystemProfilerCommand({executable, timeout});
    }

    // Starts a check on the queue; the future is ready when its completion has run, and counts
    // the completions.
    std::shared_future<void> startCheck(std::optional<LogPortInfo> page, std::vector<DriverPort> ports, RegistrationStatus status)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::shared_future<void> future = done->get_future().share();
        queue.sync([&] {
            manager.checkForAppFaults(page, ports, status, [this, done] {
                EXPECT_TRUE(queue.isCurrent());
                if (++completions == 1)
                    done->set_value();
            });
        });
        return future;
    }
    void check(std::optional<LogPortInfo> page, std::vector<DriverPort> ports, RegistrationStatus status)
    {
        const int before = completions;
        auto done = startCheck(std::move(page), std::move(ports), std::move(status));
        ASSERT_EQ(done.wait_for(kBound), std::future_status::ready);
        queue.sync([] {});  // anything else the run might have queued
        EXPECT_EQ(completions, before + 1);
        completions = before + 1;
    }
    std::optional<LogFaultManagement> appFaults()
    {
        return queue.syncValue([&] { return manager.appDetectedFaults(); });
    }

    // The ports the driver publishes, of every device.
    std::vector<DriverPort> driverPorts()
    {
        std::vector<DriverPort> ports;
        iok::io_iterator_t it = 0;
        EXPECT_EQ(iok::IOServiceGetMatchingServices(iok::kIOMainPortDefault, iok::IOServiceMatching("quivenPort"), &it), 0);
        while (iok::io_service_t s = iok::IOIteratorNext(it)) {
            auto fguid = searchIORegistryProperty(s, "fguid");
            ports.emplace_back(s, fguid && fguid->is_string() ? fguid->get<std::string>() : "");
        }
        iok::IOObjectRelease(it);
        return ports;
    }
    std::optional<LogPortInfo> portPage(const std::string& fguid)
    {
        auto page = json::decode<LogPortInfo>(readPage(fguid, 0xD9).value_or(""));
        EXPECT_TRUE(page);
        return page ? std::optional<LogPortInfo>(*page) : std::nullopt;
    }

    std::string dir;
    int files = 0;
    platform::dispatch::Queue queue{"test.faults.manager"};
    FaultsManager manager{queue};
    std::atomic<int> completions{0};
};

}  // namespace

TEST_F(ManagerRuns, EveryCheckFeedsTheAppFaultsAndDuplicatesCountOnce)
{
    // Ports 1 and 2 of the desktop model trained short; its port 1 and the portable's report a
    // driver error.
    start([](Doc& devices) {
        devices[0]["connections"] = {{{"host", "self"}, {"port", 1}, {"link", "TBT3 + PCIeGen3 x2"}, {"portError", true}},
                                     {{"host", "self"}, {"port", 2}, {"link", "TBT3 + PCIeGen3 x1"}}};
        devices[1]["connections"][0]["portError"] = true;
    });
    // Two enclosures on one bus, the first with a slow link; a second bus with a slow one too.
    Doc report = topologyWith({enclosure("Up to 20 Gb/s"), enclosure()});
    report["SPThunderboltDataType"].push_back(topologyWith({enclosure("10 Gb/s")})["SPThunderboltDataType"][0]);
    report["SPThunderboltDataType"][1]["domain_uuid_key"] = "D-1";
    useProfiler(printing(report));
    check(portPage(dorvex), driverPorts(), registered(false));
    const auto first = appFaults();
    EXPECT_EQ(events(first), (std::multiset<std::string>{"host.port_training:1", "host.port_training:2",
                                                         "host.port_training", "host.port_init", "host.port_tbt",
                                                         "host.register_device"}));
    for (const auto& [key, fault] : first->faults) {
        EXPECT_EQ(key.size(), 36u);
        EXPECT_EQ(QString::fromStdString(key).toUpper().toStdString(), key);
    }
    EXPECT_EQ(manager.faults()->faults, first->faults);  // no device page yet

    // Found again: the same entries under their first keys, with their first times.
    check(portPage(dorvex), driverPorts(), registered(false));
    EXPECT_EQ(appFaults()->faults, first->faults);
}

TEST_F(ManagerRuns, AMendedFaultGoesAndNothingFoundLeavesNone)
{
    start();
    useProfiler(printing(topologyWith({enclosure(), enclosure()})));
    check(std::nullopt, {}, registered(false));
    const auto first = appFaults();
    ASSERT_EQ(events(first), (std::multiset<std::string>{"host.port_tbt", "host.register_device"}));

    // Registered now: that fault goes, the cabling fault stays under its key.
    check(std::nullopt, {}, registered(true));
    const auto second = appFaults();
    ASSERT_EQ(events(second), (std::multiset<std::string>{"host.port_tbt"}));
    EXPECT_EQ(second->faults.begin()->first, std::find_if(first->faults.begin(), first->faults.end(), [](const auto& e) {
                                                 return e.second.event == "host.port_tbt";
                                             })->first);

    // Cabled well and registered: nothing at all.
    useProfiler(printing(topologyWith({enclosure()})));
    check(std::nullopt, {}, registered(true));
    EXPECT_EQ(appFaults(), std::nullopt);
    EXPECT_EQ(manager.faults(), std::nullopt);
}

TEST_F(ManagerRuns, AFailingProfilerLogsOnceAndKeepsTheOtherChecksAndTheLastCabling)
{
    start([](Doc& devices) { devices[1]["connections"][0]["portError"] = true; });
    useProfiler(printing(topologyWith({enclosure(), enclosure()})));
    check(std::nullopt, {}, registered(false));
    const auto cabling = appFaults();
    ASSERT_EQ(events(cabling), (std::multiset<std::string>{"host.port_tbt", "host.register_device"}));

    struct Row {
        const char* what;
        std::string body;
        std::string description;
    };
    const std::vector<Row> rows = {
        {"prints nothing", "exit 0", "The operation couldn’t be completed. (quiven.ProcessError error 0.)"},
        {"exits 1", "echo '{}'; exit 1", "The operation couldn’t be completed. (quiven.ProcessError error 1.)"},
        {"prints no topology", "echo '{\"SPThunderboltDataType\": [{}]}'", "$.SPThunderboltDataType[0]._name"},
    };
    for (const auto& row : rows) {
        useProfiler(script(std::string("failing") + std::to_string(&row - rows.data()), row.body));
        platform::oslog::ScopedCapture log;
        check(std::nullopt, driverPorts(), registered(true));
        int lines = 0;
        for (const auto& r : log.records())
            if (r.message.rfind("checkForFaultsInSystemProfiler failed: ", 0) == 0) {
                ++lines;
                EXPECT_NE(r.message.find(row.description), std::string::npos) << r.message;
                EXPECT_EQ(r.message.back(), '\n');
            }
        EXPECT_EQ(lines, 1) << row.what;
        // The registration is mended and a driver port reports an error: both show; the
        // cabling fault of the last report stays under its key.
        const auto now = appFaults();
        EXPECT_EQ(events(now), (std::multiset<std::string>{"host.port_tbt", "host.port_init"})) << row.what;
        for (const auto& [key, fault] : cabling->faults) {
            if (fault.event == "host.port_tbt") {
                EXPECT_EQ(now->faults.count(key), 1u) << row.what;
            }
        }
    }

    // A host without any profiler: the other checks still show, at every check, and the missing
    // tool is said once, not at every check.
    FaultsManager fresh(queue);
    fresh.setSystemProfilerCommand({dir + "/no-such-profiler", 4000ms});
    platform::oslog::ScopedCapture log;
    for (int check = 0; check < 3; ++check) {
        std::promise<void> done;
        queue.sync([&] { fresh.checkForAppFaults(std::nullopt, {}, registered(false), [&] { done.set_value(); }); });
        ASSERT_EQ(done.get_future().wait_for(kBound), std::future_status::ready);
        EXPECT_EQ(events(queue.syncValue([&] { return fresh.appDetectedFaults(); })),
                  (std::multiset<std::string>{"host.register_device"}));
    }
    int said = 0;
    for (const auto& r : log.records()) {
        if (r.message.find("no-such-profiler") == std::string::npos)
            continue;
        ++said;
        EXPECT_EQ(r.message, "checkForFaultsInSystemProfiler failed: " + dir + "/no-such-profiler is not installed\n");
    }
    EXPECT_EQ(said, 1);
}

TEST_F(ManagerRuns, TheQueueStaysFreeWhileTheProfilerRunsAndALateRunChangesNothing)
{
    start();
    const std::string fifo = dir + "/gate";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The slow run: its profiler waits at the gate, then reports two enclosures on a bus.
    std::ofstream(dir + "/shared.json") << topologyWith({enclosure(), enclosure()}).dump();
    // (A limit well past the test's own bound: the gate must still have its reader when released.)
    useProfiler(script("gated", "read line < '" + fifo + "'; cat '" + dir + "/shared.json'"), 120s);
    auto slow = startCheck(std::nullopt, {}, registered(false));
    // The queue runs other work meanwhile; a later run with its own profiler ends first.
    queue.sync([] {});
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
    useProfiler(printing(topologyWith({enclosure()})));
    std::promise<void> quickDone;
    queue.sync([&] { manager.checkForAppFaults(std::nullopt, {}, registered(true), [&] { quickDone.set_value(); }); });
    ASSERT_EQ(quickDone.get_future().wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(appFaults(), std::nullopt);
    std::ofstream(fifo) << "go\n";
    ASSERT_EQ(slow.wait_for(kBound), std::future_status::ready);
    queue.sync([] {});
    EXPECT_EQ(appFaults(), std::nullopt);  // the earlier run's findings are older than what stands
}

TEST_F(ManagerRuns, AProfilerThatOutrunsItsLimitIsStoppedAndCountsAsFailed)
{
    start();
    EXPECT_EQ(SystemProfilerCommand::standard().timeout, 4000ms);
    EXPECT_EQ(SystemProfilerCommand::arguments(), (std::vector<std::string>{"-json", "SPThunderboltDataType"}));
    const std::string fifo = dir + "/never";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    useProfiler(script("hanging", "exec cat '" + fifo + "'"), 100ms);
    platform::oslog::ScopedCapture log;
    check(std::nullopt, {}, registered(false));
    EXPECT_TRUE(log.contains("ProcessUtility watchdog terminate"));
    EXPECT_TRUE(log.contains("checkForFaultsInSystemProfiler failed: "));
    EXPECT_EQ(events(appFaults()), (std::multiset<std::string>{"host.register_device"}));
}

TEST(ManagerRunsDeathTest, ACheckOffTheQueueStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            FaultsManager manager(platform::dispatch::Queue("test.faults.elsewhere"));
            manager.checkForAppFaults(std::nullopt, {}, RegistrationStatus{}, [] {});
        },
        "test.faults.elsewhere");
}
