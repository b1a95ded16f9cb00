// The faults manager against the stand-in daemon's own system profiler: the cabling of the
// stand-in's devices, changed with `quiven-sim cable`, becomes the manager's Thunderbolt faults.
#include "account/RegistrationStatus.h"
#include "faultsmanager/FaultsManager.h"
#include "sim/server/Harness.h"
#include "support/SimDaemon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <sys/wait.h>

using namespace quiven;
using Doc = nlohmann::json;
using namespace std::chrono_literals;

namespace {

using Output = quiven::test::CommandOutput;

Output run(const std::string& command) { return quiven::test::runCommand(command); }

class ManagerAgainstTheDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The desktop model twice, both on the first bus; the portable model on a bus of its own.
        Doc scenario = sim::loadScenario(sim::scenarioPath());
        for (auto& d : scenario["devices"])
            d.erase("jobs");
        Doc second = scenario["devices"][0];
        second["fguid"] = "5A10C3E2D4B60003-00A0B1-0000DE0003";
        second["name"] = "Studio";
        second["serial"] = "QVD24110003";
        second["namespaces"] = Doc::array();
        scenario["devices"].push_back(second);
        for (int i : {0, 2})
            scenario["devices"][i]["connections"][0]["bus"] = "Thunderbolt Bus 0";
        harness = sim::Harness::start({platform::iokit::TransportKind::Socket, scenario});
        dorvex = harness->deviceGuid("quiven-dorvex");
        manager.setSystemProfilerCommand({QUIVEN_SYSTEM_PROFILER_EXE, 4000ms});
    }

    std::multiset<std::string> check()
    {
        std::promise<void> done;
        queue.sync([&] { manager.checkForAppFaults(std::nullopt, {}, RegistrationStatus{}, [&] { done.set_value(); }); });
        EXPECT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
        std::multiset<std::string> out;
        auto faults = queue.syncValue([&] { return manager.appDetectedFaults(); });
        for (const auto& [key, fault] : faults ? faults->faults : FaultDictionary{})
            out.insert(fault.event.value_or("?"));
        return out;
    }
    Output sim(const std::string& arguments) { return run(std::string(QUIVEN_SIM_EXE) + " " + arguments); }

    std::unique_ptr<sim::Harness> harness;
    std::string dorvex;
    platform::dispatch::Queue queue{"test.faults.e2e"};
    FaultsManager manager{queue};
};

}  // namespace

TEST_F(ManagerAgainstTheDaemon, TheToolPrintsTheHostsTopology)
{
    Output out = run(std::string(QUIVEN_SYSTEM_PROFILER_EXE) + " -json SPThunderboltDataType");
    ASSERT_EQ(out.status, 0) << out.text;
    Doc doc = Doc::parse(out.text);
    const Doc& bus = doc["SPThunderboltDataType"][0];
    ASSERT_EQ(bus["_items"].size(), 2u) << out.text;
    for (const auto& item : bus["_items"]) {
        EXPECT_EQ(item["_name"], "Dorvex");
        EXPECT_EQ(item["receptacle_2_tag"]["receptacle_status_key"], "receptacle_no_devices");
        EXPECT_TRUE(item["receptacle_upstream_ambiguous_tag"].is_object());
    }
    EXPECT_EQ(doc["SPThunderboltDataType"][1]["_items"][0]["_name"], "Tessuk");
    // Other arguments are not ours; no daemon is no report.
    EXPECT_EQ(run(std::string(QUIVEN_SYSTEM_PROFILER_EXE) + " SPUSBDataType 2>/dev/null").status, 2);
    EXPECT_EQ(run("QUIVEN_SIM_SOCKET=/nonexistent/sim.sock " + std::string(QUIVEN_SYSTEM_PROFILER_EXE) +
                  " -json SPThunderboltDataType 2>/dev/null").status, 1);
}

TEST_F(ManagerAgainstTheDaemon, CablingChangesBecomeTheThunderboltFaults)
{
    EXPECT_EQ(check(), (std::multiset<std::string>{"host.port_tbt"}));

    // Each enclosure on a bus of its own, the first with a slow link.
    ASSERT_EQ(sim("cable --device " + dorvex + " --bus 'Thunderbolt Bus 2' --speed 'Up to 20 Gb/s'").status, 0);
    EXPECT_EQ(check(), (std::multiset<std::string>{"host.port_training"}));

    // Looped back into its own bus, with an open receptacle below full speed: two cabling faults
    // of the checks, one recorded.
    ASSERT_EQ(sim("cable --device " + dorvex + " --speed 'Up to 40 Gb/s' --loop 'Thunderbolt Bus 2'").status, 0);
    ASSERT_EQ(sim("cable --device " + dorvex + " --receptacle2 empty --receptacle2-speed 'Up to 20 Gb/s'").status, 0);
    EXPECT_EQ(check(), (std::multiset<std::string>{"host.bad_cabling"}));

    ASSERT_EQ(sim("cable --device " + dorvex + " --loop none --receptacle2 auto").status, 0);
    EXPECT_EQ(check(), (std::multiset<std::string>{}));
    EXPECT_NE(sim("cable --device " + dorvex + " --bus Nowhere 2>/dev/null").status, 0);
}
