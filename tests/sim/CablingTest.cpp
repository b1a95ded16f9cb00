// The hosts' Thunderbolt cabling in the stand-in: the report a host's system profiler prints
// (buses, the devices directly on them, what is chained behind them, a loop back into a host
// bus), the `cable` command that re-cables a device, and the scenario keys, saved and refused.
#include "platform/iokit/IOKit.h"
#include "sim/model/ThunderboltReport.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <tuple>

using namespace sim;
using nlohmann::json;

namespace {

// Each test starts an in-process harness from the shared scenario, sends it JSON control requests,
// and judges the outcome by the system profiler report that comes back. start() has to run first
// in a test, because the harness and the two device guids that the requests use are empty until
// then. Cabling changes go in through cable() and are read back through report(), so a test sees
// their combined effect rather than the model's fields. Broken scenarios, and the saved state, are
// loaded straight into a World without the harness.
class Cabling : public ::testing::Test {
protected:
    void start(const std::function<void(json&)>& adjust = {})
    {
        json scenario = loadScenario(scenarioPath());
        // The jobs go before adjust runs, so a test's adjustment works on a scenario without them
        // and may add its own.
        for (auto& d : scenario["devices"])
            d.erase("jobs");
        if (adjust)
            adjust(scenario);
        harness = Harness::start({platform::iokit::TransportKind::InProcess, scenario});
        // ASSERT_TRUE leaves the enclosing function with a plain return, which is why start()
        // returns void. It keeps the guid lookups below from running on a null harness.
        ASSERT_TRUE(harness);
        dorvex = harness->deviceGuid("quiven-dorvex");
        tessuk = harness->deviceGuid("quiven-tessuk");
    }
    json report() { return harness->control({{"op", "thunderbolt"}}); }
    json cable(json request)
    {
        // Sets the op on the by-value copy, so callers list only the cabling keys and their own
        // request stays unchanged.
        request["op"] = "cable";
        return harness->control(request);
    }

    std::unique_ptr<Harness> harness;
    std::string dorvex, tessuk;
};

// Returns a reference into doc, not a copy: doc must be a variable that outlives the result, and
// assigning a new report to it ends the use of earlier results.
const json& busNamed(const json& doc, const std::string& name)
{
    for (const auto& b : doc["SPThunderboltDataType"])
        if (b["_name"] == name)
            return b;
    // Static, so the reference returned for an unknown name stays valid after the call. It is a
    // JSON null, on which contains() gives false.
    static const json none;
    return none;
}

}  // namespace

TEST_F(Cabling, EachDeviceOnABusOfItsOwnByDefaultWithEmptyFullSpeedReceptacles)
{
    start();
    const json doc = report();
    ASSERT_EQ(doc["SPThunderboltDataType"].size(), 4u) << doc.dump();
    // A set drops duplicates, so four entries after four buses prove that no two share a domain
    // UUID.
    std::set<std::string> domains;
    for (const auto& b : doc["SPThunderboltDataType"]) {
        for (const char* key : {"_name", "device_name_key", "vendor_name_key", "domain_uuid_key"})
            EXPECT_TRUE(b[key].is_string()) << key;
        domains.insert(b["domain_uuid_key"].get<std::string>());
    }
    EXPECT_EQ(domains.size(), 4u);
    const json& first = busNamed(doc, "Thunderbolt Bus 0");
    const json& second = busNamed(doc, "Thunderbolt Bus 1");
    ASSERT_EQ(first["_items"].size(), 1u);
    ASSERT_EQ(second["_items"].size(), 1u);
    EXPECT_EQ(first["_items"][0]["_name"], "Dorvex");
    EXPECT_EQ(second["_items"][0]["_name"], "Tessuk");
    // Compares the whole object, so an additional key in the receptacle would fail too, not just a
    // wrong value.
    EXPECT_EQ(first["_items"][0]["receptacle_2_tag"],
              json({{"current_speed_key", "Up to 40 Gb/s"}, {"receptacle_status_key", "receptacle_no_devices"}}));
    EXPECT_EQ(first["_items"][0]["receptacle_upstream_ambiguous_tag"]["current_speed_key"], "Up to 40 Gb/s");
    // A device with nothing behind it has no "_items" key at all, rather than an empty list; the
    // same holds for an empty bus below.
    EXPECT_FALSE(first["_items"][0].contains("_items"));
    EXPECT_FALSE(busNamed(doc, "Thunderbolt Bus 2").contains("_items"));
    EXPECT_EQ(busNamed(doc, "Thunderbolt Bus 2")["receptacle_1_tag"]["receptacle_status_key"], "receptacle_no_devices");
}

TEST_F(Cabling, ChainingLoopsAndSpeedsShowInTheReportAndAreSaved)
{
    // Replaces the first host's buses with two whose names and domain UUIDs are fixed, so the
    // requests can name them and the loop can be recognised by "D-LEFT".
    start([](json& s) {
        s["hosts"][0]["thunderbolt"] = {{"buses", {{{"name", "Left"}, {"domainUUID", "D-LEFT"}},
                                                   {{"name", "Right"}, {"domainUUID", "D-RIGHT"}}}}};
    });
    // A reply without "result" counts as -1, so an error answer fails here. Tessuk is chained
    // before Dorvex moves to Right, and the checks below expect it to have moved along.
    EXPECT_EQ(cable({{"device", tessuk}, {"via", dorvex}}).value("result", -1), 0);
    EXPECT_EQ(cable({{"device", dorvex}, {"cntlid", 1}, {"bus", "Right"}, {"speed", "Up to 20 Gb/s"}}).value("result", -1), 0);
    EXPECT_EQ(cable({{"device", dorvex}, {"loop", "Left"}}).value("result", -1), 0);
    json doc = report();
    EXPECT_FALSE(busNamed(doc, "Left").contains("_items")) << doc.dump();
    const json& enclosure = busNamed(doc, "Right")["_items"][0];
    EXPECT_EQ(enclosure["_name"], "Dorvex");
    EXPECT_EQ(enclosure["receptacle_upstream_ambiguous_tag"]["current_speed_key"], "Up to 20 Gb/s");
    // Something behind it: receptacle 2 is connected.
    EXPECT_EQ(enclosure["receptacle_2_tag"]["receptacle_status_key"], "receptacle_connected");
    // The list holds both kinds of thing behind the enclosure: first the chained device, then the
    // loop. Only the loop's entry carries a domain UUID, that of the host bus it leads back into.
    ASSERT_EQ(enclosure["_items"].size(), 2u) << enclosure.dump();
    EXPECT_EQ(enclosure["_items"][0]["_name"], "Tessuk");
    EXPECT_FALSE(enclosure["_items"][0].contains("domain_uuid_key"));
    EXPECT_EQ(enclosure["_items"][1]["domain_uuid_key"], "D-LEFT");

    // An explicit receptacle 2 wins over what is chained.
    EXPECT_EQ(cable({{"device", dorvex}, {"receptacle2", "empty"}, {"receptacle2-speed", "Up to 10 Gb/s"}}).value("result", -1), 0);
    // This assignment replaces the report that enclosure refers to, so the bus is looked up afresh
    // below and enclosure is not used again.
    doc = report();
    // Tessuk is still chained here, yet the receptacle reads as having no devices, because the
    // explicit setting decides.
    EXPECT_EQ(busNamed(doc, "Right")["_items"][0]["receptacle_2_tag"],
              json({{"current_speed_key", "Up to 10 Gb/s"}, {"receptacle_status_key", "receptacle_no_devices"}}));

    // The cabling is part of the saved state, and the world read back reports the same.
    json state = json::parse(std::ifstream(harness->root() + "/root/state.json"));
    auto world = World::fromJson(state, platform::iokit::defaultHostId(), "self");
    ASSERT_TRUE(world) << world.error();
    // doc is the report taken after the last cable command; a command placed in between would make
    // the two differ.
    EXPECT_EQ(thunderboltReport(*world, platform::iokit::defaultHostId()), doc);

    // Undone: back onto a free bus, nothing chained, no loop.
    for (const json& undo : {json{{"device", tessuk}, {"via", "none"}}, json{{"device", dorvex}, {"loop", "none"}},
                             json{{"device", dorvex}, {"receptacle2", "auto"}, {"bus", "auto"}}})
        EXPECT_EQ(cable(undo).value("result", -1), 0) << undo.dump();
    // Both devices are back in their default order, Dorvex on the first bus, although Dorvex still
    // held Right at the moment Tessuk was released.
    doc = report();
    EXPECT_EQ(busNamed(doc, "Left")["_items"][0]["_name"], "Dorvex");
    EXPECT_EQ(busNamed(doc, "Right")["_items"][0]["_name"], "Tessuk");
}

TEST_F(Cabling, UnsoundCablingIsRefusedAndChangesNothing)
{
    start();
    const json before = report();
    // The first row would chain a device behind itself, a cycle that no host bus leads to. The
    // others name an unknown bus or device, or give a value that is not accepted.
    const std::vector<json> refused = {
        {{"device", dorvex}, {"via", dorvex}},
        {{"device", dorvex}, {"via", "0000000000000000-000000-0000000000"}},
        {{"device", dorvex}, {"bus", "Nowhere"}},
        {{"device", dorvex}, {"cntlid", 3}, {"speed", "x"}},
        {{"device", dorvex}, {"loop", "Nowhere"}},
        {{"device", dorvex}, {"receptacle2", "half"}},
        {{"device", "nope"}, {"loop", "Thunderbolt Bus 0"}},
    };
    for (const auto& r : refused)
        EXPECT_TRUE(cable(r).contains("error")) << r.dump();
    // One comparison after all the rows is enough to show that no refused request left a change in
    // the report.
    EXPECT_EQ(report(), before);
    EXPECT_TRUE(harness->control({{"op", "thunderbolt"}, {"host", "NO-SUCH-HOST"}}).contains("error"));

    // The same mistakes in a scenario stop it from loading.
    json scenario = loadScenario(scenarioPath());
    // Each row is a place, a key and a bad value. Among them are a speed given as the number 40
    // instead of text, and two buses of one host that share the name "A".
    for (const auto& [where, key, value] : std::vector<std::tuple<std::string, std::string, json>>{
             {"connection", "via", "0000000000000000-000000-0000000000"},
             {"connection", "bus", "Nowhere"},
             {"connection", "speed", 40},
             {"device", "receptacle2", {{"state", "open"}}},
             {"device", "loop", {{"bus", "Nowhere"}}},
             {"host", "thunderbolt", {{"buses", {{{"name", "A"}}, {{"name", "A"}}}}}}}) {
        // A fresh copy for each row: if the mistakes piled up, the first one would make every
        // later load fail and hide whether its own mistake is noticed.
        json s = scenario;
        // A reference into s, so the assignment below changes the scenario that is then loaded.
        // "connection" means the first connection of the first device.
        json& target = where == "host" ? s["hosts"][0] : where == "device" ? s["devices"][0] : s["devices"][0]["connections"][0];
        target[key] = value;
        EXPECT_FALSE(World::fromJson(s, "SELF", "self")) << where << " " << key;
    }
}
