// The stand-in device's reset kinds that make it known or restart it, through the user client as
// the driver path sends them: "ping" is counted, "quit" and "core" restart the firmware, "halt"
// the whole device; a restarting device is out of the registry until it returns.
#include "DeviceClient.h"

#include "platform/iokit/IOKit.h"
#include "sim/commands/FirmwareImage.h"
#include "sim/server/Harness.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Restarts simulated devices in several ways and checks what a host sees while one is away and
// once it is back. Commands go in through a DeviceClient, the registry shows whether a host can
// find the device, and the harness's state shows what the model holds. Unless a test asks for
// timed restarts, a device stays away until the test brings it back, so the time between can be
// examined without a race. Tests that read a device after its return open a new client for it.
constexpr const char* kDorvex = "5A10C3E2D4B60001-00A0B1-0000DE0001";
constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";

class Restarts : public ::testing::Test {
protected:
    // edit changes the scenario before the harness reads it. It may be empty, and is tested for
    // that because calling an empty std::function throws. timed lets devices come back on their
    // own after their restart time.
    void start(std::function<void(nlohmann::json&)> edit = {}, bool timed = false)
    {
        nlohmann::json scenario = sim::loadScenario(sim::scenarioPath());
        if (edit)
            edit(scenario);
        harness = sim::Harness::start({.scenario = scenario, .timedRestarts = timed});
    }
    nlohmann::json device(const std::string& fguid)
    {
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                return d;
        return {};
    }
    // Whether the registry lists the device.
    static bool listed(const std::string& fguid)
    {
        using namespace platform::iokit;
        bool found = false;
        io_iterator_t it = 0;
        IOServiceGetMatchingServices(kIOMainPortDefault, IOServiceMatching("quivenDevice"), &it);
        while (io_object_t s = IOIteratorNext(it)) {
            // After a match the property is not read again, but the loop runs on to the end so
            // that each object is released.
            found = found || IORegistryEntryCreateCFProperty(s, "fguid") == nlohmann::json(fguid);
            IOObjectRelease(s);
        }
        IOObjectRelease(it);
        return found;
    }
    std::unique_ptr<sim::Harness> harness;
};

}  // namespace

TEST_F(Restarts, PingIsCountedAndTheDeviceStays)
{
    start();
    DeviceClient dc(kTessuk);
    ASSERT_TRUE(dc.ok());
    ASSERT_TRUE(dc.reset(1, "ping"));
    // Sent twice, so that a count is told apart from a flag that is merely set.
    ASSERT_TRUE(dc.reset(1, "ping"));
    const nlohmann::json d = device(kTessuk);
    EXPECT_EQ(d["settings"]["identify"], 2);
    EXPECT_TRUE(d["plugged"]);
    EXPECT_TRUE(listed(kTessuk));
}

TEST_F(Restarts, QuitTakesTheDeviceAwayUntilItReturnsWithItsAttachments)
{
    start();
    {
        // The client has a block of its own, so it is gone before the device is examined and
        // brought back.
        DeviceClient dc(kDorvex);
        ASSERT_TRUE(dc.ok());
        ASSERT_TRUE(dc.reset(1, "quit"));
    }
    nlohmann::json d = device(kDorvex);
    EXPECT_FALSE(d["plugged"]);
    // The "restarting" mark is what lets the device return; returnRestarted refuses one that does
    // not have it.
    EXPECT_TRUE(d["restarting"]);
    EXPECT_FALSE(listed(kDorvex));
    EXPECT_TRUE(listed(kTessuk));
    EXPECT_EQ(d["settings"]["nssr"].back(), "quit");

    // The default of -1 keeps a reply without a result from passing as the 0 of success.
    EXPECT_EQ(harness->returnRestarted(kDorvex).value("result", -1), 0);
    d = device(kDorvex);
    EXPECT_TRUE(d["plugged"]);
    EXPECT_FALSE(d["restarting"]);
    EXPECT_TRUE(listed(kDorvex));
    for (const auto& n : d["namespaces"])
        if (n["name"] == "Projects" || n["name"] == "Archive") {
            EXPECT_FALSE(n["attached"].empty()) << n["name"];
        }
    // Only a restarting device returns.
    EXPECT_EQ(harness->returnRestarted(kDorvex).value("error", ""), "EINVAL");
    // An unknown device gets ENOENT, a known one that is not restarting EINVAL.
    EXPECT_EQ(harness->returnRestarted("nope").value("error", ""), "ENOENT");
}

TEST_F(Restarts, CoreIsTakenThenTheFirmwareRestarts)
{
    // devices[1] is the Tessuk. 6000 is chosen above the 4096 passed to logPage below, so the core
    // does not fit in one piece of that size.
    start([](nlohmann::json& s) { s["devices"][1]["settings"] = {{"coreSize", 6000}}; });
    {
        DeviceClient dc(kTessuk);
        ASSERT_TRUE(dc.ok());
        auto before = dc.logPage(1, 0xD3);
        ASSERT_TRUE(before);
        EXPECT_TRUE(before->empty()) << "no core before one is taken";
        ASSERT_TRUE(dc.reset(1, "core"));
    }
    EXPECT_FALSE(listed(kTessuk));
    // The core is recorded as soon as the reset is taken, while the device is still away; its page
    // is read after the return.
    EXPECT_EQ(device(kTessuk)["settings"]["core"], 6000);
    ASSERT_EQ(harness->returnRestarted(kTessuk).value("result", -1), 0);
    DeviceClient again(kTessuk);
    ASSERT_TRUE(again.ok());
    auto page = again.logPage(1, 0xD3, 4096);
    ASSERT_TRUE(page);
    // All 6000 bytes arrive, so the 4096 given to logPage does not limit the total.
    EXPECT_EQ(page->size(), 6000u);

    // Without a size of its own a device takes a core of 1 MiB.
    DeviceClient desktop(kDorvex);
    ASSERT_TRUE(desktop.ok());
    ASSERT_TRUE(desktop.reset(1, "core"));
    // Read from the harness's state, which answers for a device that is away, so no return is
    // needed here.
    EXPECT_EQ(device(kDorvex)["settings"]["core"], 1u << 20);
}

TEST_F(Restarts, HaltRetrainsTheLinksOnTheWayBack)
{
    start();
    // The link is first put on a slow setting; the Gen3 x4 seen at the end can then only come from
    // the restart.
    ASSERT_EQ(harness->control({{"op", "port.state"}, {"device", kDorvex}, {"cntlid", 1}, {"link", "TBT3 + PCIeGen1 x1"}})
                  .value("result", -1),
              0);
    {
        DeviceClient dc(kDorvex);
        ASSERT_TRUE(dc.ok());
        ASSERT_TRUE(dc.reset(1, "halt"));
    }
    EXPECT_FALSE(listed(kDorvex));
    ASSERT_EQ(harness->returnRestarted(kDorvex).value("result", -1), 0);
    EXPECT_TRUE(listed(kDorvex));
    const nlohmann::json d = device(kDorvex);
    ASSERT_FALSE(d["ports"].empty());
    EXPECT_EQ(d["ports"][0]["link"], "TBT3 + PCIeGen3 x4");
}

TEST_F(Restarts, TimedRestartsReturnByThemselves)
{
    // A short restart time keeps the test quick; the 30 seconds below are only the upper bound of
    // the wait. The device may be back before the wait begins, so its absence is not checked here.
    start([](nlohmann::json& s) { s["devices"][0]["settings"] = {{"restartMs", 20}}; }, true);
    {
        DeviceClient dc(kDorvex);
        ASSERT_TRUE(dc.ok());
        ASSERT_TRUE(dc.reset(1, "quit"));
    }
    quiven::test::waitUntil([&] { return listed(kDorvex); }, std::chrono::seconds(30));
    EXPECT_TRUE(listed(kDorvex));
    EXPECT_FALSE(device(kDorvex)["restarting"]);
}

// The state shows a firmware download as it goes: the bytes staged, then the committed version
// waiting, which "halt" makes the running one (page 0xC2 shows it on the way back).
TEST_F(Restarts, HaltActivatesTheCommittedFirmware)
{
    start();
    std::vector<uint8_t> image =
        sim::makeFirmwareImage("quiven-dorvex", "quiven-dorvex-2-1.9-5000+R", "2.1.9", std::vector<uint8_t>(1000, 0x5a));
    // Rounded up to a multiple of 8 so that each half is a whole number of 4-byte words, the unit
    // of the download command. A size of 1001 would become 1008, with halves of 504.
    image.resize((image.size() + 7) / 8 * 8);
    const size_t half = image.size() / 2;
    {
        DeviceClient dc(kDorvex);
        ASSERT_TRUE(dc.ok());
        auto chunk = [&](size_t offset, size_t bytes) {
            nvme_sqe sqe{};
            sqe.opcode = NVME_OP_FWDL;
            // The word count is sent less one, the offset as it is: 504 bytes from offset 504 give
            // 125 and 126.
            sqe.cdw10 = uint32_t(bytes / 4 - 1);
            sqe.cdw11 = uint32_t(offset / 4);
            std::vector<uint8_t> data(image.begin() + offset, image.begin() + offset + bytes);
            auto c = dc.admin(1, sqe, data);
            return c && c->status == sim::nvme::kSuccess;
        };
        ASSERT_TRUE(chunk(0, half));
        // Staged bytes alone do not make a pending version; that appears with the commit, which
        // also sets the staged count back to 0.
        EXPECT_EQ(device(kDorvex)["firmware"]["stagedBytes"], half);
        EXPECT_TRUE(device(kDorvex)["firmware"]["pending"].is_null());
        ASSERT_TRUE(chunk(half, image.size() - half));
        nvme_sqe commit{};
        commit.opcode = NVME_OP_FWCM;
        commit.cdw10 = 1 | 1u << 3;  // slot 1, replace and activate at the next reset
        std::vector<uint8_t> none;
        ASSERT_TRUE(dc.admin(1, commit, none));
        EXPECT_EQ(device(kDorvex)["firmware"]["stagedBytes"], 0);
        EXPECT_EQ(device(kDorvex)["firmware"]["pending"], "quiven-dorvex-2-1.9-5000+R");
        // The committed version waits until a reset activates it, so the halt has to follow the
        // commit.
        ASSERT_TRUE(dc.reset(1, "halt"));
    }
    ASSERT_EQ(harness->returnRestarted(kDorvex).value("result", -1), 0);
    EXPECT_TRUE(device(kDorvex)["firmware"]["pending"].is_null());
    DeviceClient again(kDorvex);
    ASSERT_TRUE(again.ok());
    auto page = again.logPage(1, 0xC2, 4096);
    ASSERT_TRUE(page);
    const auto info = nlohmann::json::parse(*page, nullptr, false);
    EXPECT_EQ(info["qvn"]["version"], "quiven-dorvex-2-1.9-5000+R") << info.dump();
}

// The driver-check scripts' answers: the scenario's and changed while running; a recovery
// start that succeeds restarts this host's devices into their recovery firmware.
TEST_F(Restarts, TheDriverCheckAnswersAndARecoveryStartRestartIntoRecoveryFirmware)
{
    // A null result means that the script gives no answer, which is different from an answer of 0.
    start([](nlohmann::json& s) { s["kext"] = {{"checkResult", 28}, {"dfuResult", nullptr}}; });
    EXPECT_EQ(harness->control({{"op", "kext.check"}})["answer"], 28);
    EXPECT_TRUE(harness->control({{"op", "kext.dfu"}})["answer"].is_null());
    EXPECT_EQ(device(kDorvex)["slot"], 1) << "no answer restarts nothing";
    EXPECT_TRUE(listed(kDorvex));

    EXPECT_TRUE(harness->control({{"op", "kext.set"}, {"dfuResult", "zero"}}).contains("error"));
    EXPECT_TRUE(harness->control({{"op", "kext.dfu"}})["answer"].is_null()) << "a refused change changes nothing";
    ASSERT_TRUE(harness->control({{"op", "kext.set"}, {"dfuResult", 0}}).contains("result"));
    EXPECT_EQ(harness->control({{"op", "kext.check"}})["answer"], 28) << "only the key given changes";
    EXPECT_EQ(harness->control({{"op", "kext.dfu"}})["answer"], 0);
    // One successful recovery start takes both devices away, so each is checked and brought back
    // in turn.
    for (const char* fguid : {kDorvex, kTessuk}) {
        EXPECT_EQ(device(fguid)["slot"], 0) << fguid;
        EXPECT_EQ(device(fguid)["restarting"], true) << fguid;
        EXPECT_FALSE(listed(fguid)) << fguid;
        harness->control({{"op", "restart.return"}, {"device", fguid}});
        EXPECT_TRUE(listed(fguid)) << fguid;
        // The slot is still 0 after the return: coming back does not switch the device to its
        // normal firmware.
        EXPECT_EQ(device(fguid)["slot"], 0) << fguid;
    }
}

// The firmware page names the firmware that runs: in the recovery slot the recovery firmware's.
TEST_F(Restarts, TheFirmwarePageNamesTheRecoveryFirmwareWhileItRuns)
{
    start([](nlohmann::json& s) {
        for (auto& d : s["devices"])
            if (d["fguid"] == kDorvex)
                d["recovery"] = {{"version", "quiven-dorvex-1-0.9-1+R"}, {"fr", "0.9.0"}};
    });
    // Opens a new client for each call, because the device restarts between the two uses.
    auto info = [] {
        DeviceClient dc(kDorvex);
        EXPECT_TRUE(dc.ok());
        auto page = dc.logPage(1, 0xC2, 4096);
        return page ? nlohmann::json::parse(*page, nullptr, false)["qvn"] : nlohmann::json();
    };
    // Kept from before the switch; the last check needs it to show that the state's version did
    // not follow the recovery firmware.
    const std::string running = info()["version"];
    EXPECT_NE(running, "quiven-dorvex-1-0.9-1+R");
    ASSERT_TRUE(harness->control({{"op", "firmware.boot"}, {"device", kDorvex}, {"slot", 0}}).contains("result"));
    harness->control({{"op", "restart.return"}, {"device", kDorvex}});
    const auto recovery = info();
    EXPECT_EQ(recovery["slot"], 0);
    EXPECT_EQ(recovery["version"], "quiven-dorvex-1-0.9-1+R");
    EXPECT_EQ(recovery["fr"], "0.9.0");
    EXPECT_EQ(device(kDorvex)["version"], running) << "the normal firmware stays as it was";
}

TEST_F(Restarts, AnAnswerThatIsNoWholeNumberIsRefusedInTheScenario)
{
    nlohmann::json scenario = sim::loadScenario(sim::scenarioPath());
    scenario["kext"] = {{"checkResult", "27"}};
    // "27" is text, not a number. The harness is started directly here because the start itself
    // has to throw.
    EXPECT_THROW(sim::Harness::start({.scenario = scenario}), std::runtime_error);
}
