// The portable model's tracker and battery as device state: page 0xEB reports it, the scenario
// and the saved state carry it, and the `ble` control command changes it (or refuses and
// changes nothing).
#include "sim/commands/AdminTable.h"
#include "sim/logpages/LogPageTable.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace sim;
using nlohmann::json;

namespace {

nvme_sqe wholeLogPage(uint8_t lid, uint32_t bytes)
{
    nvme_sqe s{};
    s.opcode = NVME_OP_GET_LOG_PG;
    const uint32_t numd = bytes / 4 - 1;
    // Bit 15 is Retain Asynchronous Event, so reading the page does not clear a pending event. For
    // 65536 bytes the dword count is 16383, which fits into the upper half of cdw10 and leaves
    // cdw11 zero.
    s.cdw10 = lid | 1u << 15 | (numd & 0xFFFF) << 16;
    s.cdw11 = numd >> 16;
    return s;
}

// Page 0xEB of the world's device, read whole; null when the device refuses it.
json blePage(World& world, size_t device)
{
    // A new cache for each call, so a page kept from an earlier read cannot hide a changed state.
    LogPageCache pages;
    Device& d = world.devices.at(device);
    CommandContext ctx{world, d, d.controllers[0], wholeLogPage(0xEB, 65536), {}, 65536, {}, &pages};
    if (runAdmin(ctx).status != nvme::kSuccess)
        return nullptr;
    return json::parse(ctx.out);
}

json trackerScenario(const json& ble)
{
    json s = loadScenario(scenarioPath());
    // Replaces the whole object of device 1, the portable one; keys missing from the argument are
    // not filled in from the scenario file.
    s["devices"][1]["ble"] = ble;
    return s;
}

}  // namespace

TEST(Tracker, ThePageReportsTheDevicesStateAndTheDefaultsWithout)
{
    World plain = *World::fromJson(loadScenario(scenarioPath()), "SELF", "self");
    const json page = blePage(plain, 1);
    EXPECT_EQ(page["pair"], true);
    EXPECT_EQ(page["battery"]["charging"], true);
    EXPECT_EQ(page["battery"]["charge"], 80);
    // The null here is blePage's sign for a status other than success.
    EXPECT_TRUE(blePage(plain, 0).is_null()) << "the desktop has no tracker";

    World set = *World::fromJson(trackerScenario({{"pair", false}, {"charging", false}, {"charge", 35}}), "SELF", "self");
    const json changed = blePage(set, 1);
    EXPECT_EQ(changed["pair"], false);
    EXPECT_EQ(changed["battery"]["charging"], false);
    EXPECT_EQ(changed["battery"]["charge"], 35);
    EXPECT_EQ(changed["battery"]["fru"], "Battery");

    // Saved and read back.
    auto again = World::fromJson(set.toJson(), "SELF", "self");
    // Has to be an ASSERT, because the next check dereferences the result.
    ASSERT_TRUE(again);
    EXPECT_EQ(blePage(*again, 1)["battery"]["charge"], 35);
    // A device without a tracker is saved without the key, which matters because loading refuses a
    // tracker on the desktop.
    EXPECT_FALSE(set.toJson()["devices"][0].contains("ble"));
}

TEST(Tracker, AScenarioWithABadTrackerIsRefused)
{
    const struct {
        const char* name;
        json ble;
    } cases[] = {
        {"pair as a number", {{"pair", 1}}},
        {"charging as text", {{"charging", "yes"}}},
        {"charge over 100", {{"charge", 101}}},
        {"negative charge", {{"charge", -1}}},
        {"fractional charge", {{"charge", 40.5}}},
        {"not an object", json::array()},
    };
    for (const auto& c : cases) {
        auto world = World::fromJson(trackerScenario(c.ble), "SELF", "self");
        // Stops at the first scenario wrongly accepted, since error() may only be read when there
        // is no world.
        ASSERT_FALSE(world) << c.name;
        // The message has to mention the tracker, so a scenario refused for some unrelated reason
        // does not pass.
        EXPECT_NE(world.error().find("ble"), std::string::npos) << c.name << ": " << world.error();
    }
    json desktop = loadScenario(scenarioPath());
    // The content itself is valid, which leaves the device model as the only ground for refusal.
    desktop["devices"][0]["ble"] = {{"pair", true}};
    auto refused = World::fromJson(desktop, "SELF", "self");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("only the portable model"), std::string::npos) << refused.error();
}

TEST(Tracker, TheControlCommandChangesWhatItNamesOrNothing)
{
    auto harness = Harness::start({platform::iokit::TransportKind::InProcess, loadScenario(scenarioPath())});
    ASSERT_TRUE(harness);
    const std::string tessuk = harness->deviceGuid("quiven-tessuk");
    const std::string dorvex = harness->deviceGuid("quiven-dorvex");
    // Asks the harness anew on each call, so the same lambda shows the state before and after a
    // command. A device that is not listed gives null, which fails the comparisons below.
    const auto shown = [&] {
        // Held: a loop over a member of the temporary would read it after its end.
        const json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == tessuk)
                return d["ble"];
        return json();
    };
    EXPECT_EQ(shown(), json({{"pair", true}, {"charging", true}, {"charge", 80}}));

    // Leaves out "pair", which must stay true while the two named values change.
    const json r = harness->control({{"op", "ble"}, {"device", tessuk}, {"charge", 35}, {"charging", false}});
    EXPECT_EQ(r["result"], 0) << r.dump();
    EXPECT_EQ(shown(), json({{"pair", true}, {"charging", false}, {"charge", 35}}));

    // The first request pairs a valid value with a charge out of range: if fields were applied one
    // by one, "pair" would already be false when the charge is refused. The others give a wrong
    // type, a device other than the portable one and an unknown device.
    const json refusals[] = {
        {{"op", "ble"}, {"device", tessuk}, {"pair", false}, {"charge", 200}},
        {{"op", "ble"}, {"device", tessuk}, {"pair", "off"}},
        {{"op", "ble"}, {"device", dorvex}, {"pair", false}},
        {{"op", "ble"}, {"device", "NO-SUCH-DEVICE"}, {"pair", false}},
    };
    for (const auto& request : refusals) {
        const json refused = harness->control(request);
        EXPECT_TRUE(refused.contains("error")) << request.dump() << " -> " << refused.dump();
    }
    // Compares with the values set by the accepted command, 35 and not charging, rather than the
    // initial ones.
    EXPECT_EQ(shown(), json({{"pair", true}, {"charging", false}, {"charge", 35}})) << "a refusal changes nothing";
}
