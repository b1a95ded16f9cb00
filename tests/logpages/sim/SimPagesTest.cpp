// Every page the records decode, read through the stand-in device in pieces as the device client
// reads it, decodes for both models with values that agree with the device model.
#include "logpages/LogBLEInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogPoolStats.h"
#include "logpages/LogPortInfo.h"
#include "logpages/LogProject.h"
#include "logpages/LogSpace.h"
#include "logpages/LogTherm.h"
#include "sim/server/Harness.h"
#include "StandInRead.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

struct Stand {
    sim::World world = *sim::World::fromJson(sim::loadScenario(sim::scenarioPath()), "SELF", "self");
    sim::LogPageCache pages;

    sim::Device& device(const std::string& platform)
    {
        for (auto& d : world.devices)
            if (d.platform == platform)
                return d;
        throw std::runtime_error("no device " + platform);
    }

    // The page's text; none when the device refuses it.
    std::optional<std::string> read(sim::Device& d, uint8_t lid) { return standin::readPage(world, d, pages, lid); }

    template <class T>
    T decode(sim::Device& d, uint8_t lid)
    {
        auto text = read(d, lid);
        EXPECT_TRUE(text) << d.platform << " page " << int(lid);
        auto r = json::decode<T>(text.value_or(""));
        EXPECT_TRUE(r) << d.platform << " page " << int(lid) << ": " << (r ? "" : r.error().describe());
        // Nothing the stand-in wrote is dropped by the record, apart from the map pages' nesting.
        if (r && text) {
            auto page = nlohmann::json::parse(*text);
            auto encoded = json::encodeValue(*r);
            if (encoded.size() == 1 && (encoded.contains("portinfos") || encoded.contains("frus")))
                encoded = encoded.begin().value();
            // The stand-in writes its members in its own order; only the members count here.
            if (!std::is_same_v<T, LogProject>) {
                EXPECT_EQ(nlohmann::json(encoded), page) << d.platform << " page " << int(lid);
            }
        }
        return r ? *r : T{};
    }
};

std::set<std::string> names(const std::map<std::string, FRUInfo>& m)
{
    std::set<std::string> out;
    for (const auto& [k, v] : m)
        out.insert(k);
    return out;
}

}  // namespace

TEST(SimPages, Dorvex)
{
    Stand s;
    sim::Device& d = s.device("quiven-dorvex");
    EXPECT_EQ(s.decode<LogFWInfo>(d, 0xC2).qvn->platform, "quiven-dorvex");

    const auto ssds = s.decode<LogPortInfo>(d, 0xD8);
    EXPECT_EQ(ssds.portinfos.size(), 12u);
    ASSERT_TRUE(ssds.portInfo(12));
    EXPECT_TRUE(ssds.portInfo(12)->sm_used);

    const auto ports = s.decode<LogPortInfo>(d, 0xD9);
    EXPECT_EQ(ports.portinfos.size(), 4u);
    ASSERT_TRUE(ports.portInfo(1));
    EXPECT_EQ(ports.portInfo(1)->state, "PS_QRUN");
    EXPECT_EQ(ports.portInfo(1)->hostid, "SELF");
    for (const auto& [name, port] : ports.portinfos)
        EXPECT_FALSE(checkForFaults(port, PortInfo::checks())) << name;

    const auto therm = s.decode<LogTherm>(d, 0xCC);
    EXPECT_EQ(therm.Fan1->name, "Fan1");
    EXPECT_EQ(therm.Fan3->name, "Fan3");
    EXPECT_TRUE(therm.thermal->SSD12);

    const auto hw = s.decode<LogHWConf>(d, 0xD7);
    EXPECT_EQ(hw.name, d.name);
    EXPECT_FALSE(hw.battery);

    const auto space = s.decode<LogSpace>(d, 0xDA);
    EXPECT_EQ(space.size, static_cast<int64_t>(d.capacity));
    ASSERT_TRUE(space.lfmax);
    EXPECT_EQ(space.lfmax->size(), std::max<size_t>(1, d.lbaFormats.size()));
    EXPECT_EQ(*space.free + *space.used + *space.parity, *space.size);

    const auto frus = names(s.decode<LogFRU>(d, 0xDF).frus);
    for (const char* unit : {"Fan1", "Fan2", "Fan3", "SSD1", "SSD12"})
        EXPECT_TRUE(frus.contains(unit)) << unit;
    EXPECT_FALSE(frus.contains("Battery"));

    EXPECT_TRUE(s.decode<LogProject>(d, 0xEA).projects->empty());
    EXPECT_FALSE(s.read(d, 0xEB));  // no tracker
    EXPECT_TRUE(s.decode<LogPoolStats>(d, 0xC9).pool());
}

// Each connection's loop and event flags and its host's driver and system, as the scenario
// gives them; the hosts run this system's driver family unless told otherwise.
TEST(SimPages, ControllerPortsNameTheirConnectionsFlagsAndHostsDriver)
{
    Stand s;
    auto scenario = sim::loadScenario(sim::scenarioPath());
    scenario["hosts"].push_back({{"hostid", "other"}, {"hostdrv", "quiven-linux-1.0"}, {"hostosv", "6.1"}});
    scenario["devices"][0]["connections"] = nlohmann::json::array(
        {{{"host", "self"}, {"port", 1}}, {{"host", "other"}, {"port", 2}, {"loop", true}, {"aer", false}}});
    s.world = *sim::World::fromJson(scenario, "SELF", "self");
    sim::Device& d = s.device("quiven-dorvex");
    const auto ports = s.decode<LogPortInfo>(d, 0xD9);
    const PortInfo& self = ports.portinfos.at("tb1");
    EXPECT_EQ(self.loop, false);
    EXPECT_EQ(self.aer, true);
    EXPECT_EQ(self.hostdrv, "quiven-macOS");
    EXPECT_EQ(self.hostosv, "14.5");
    const PortInfo& other = ports.portinfos.at("tb2");
    EXPECT_EQ(other.loop, true);
    EXPECT_EQ(other.aer, false);
    EXPECT_EQ(other.hostdrv, "quiven-linux-1.0");
    EXPECT_EQ(other.hostosv, "6.1");
    // What the scenario said survives the saved state.
    auto again = sim::World::fromJson(s.world.toJson(), "SELF", "self");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->devices[0].controllers[1].loop);
    EXPECT_FALSE(again->devices[0].controllers[1].aer);
    EXPECT_EQ(again->host("other")->hostdrv, "quiven-linux-1.0");
}

TEST(SimPages, Tessuk)
{
    Stand s;
    sim::Device& d = s.device("quiven-tessuk");
    EXPECT_EQ(s.decode<LogFWInfo>(d, 0xC2).qvn->platform, "quiven-tessuk");
    EXPECT_EQ(s.decode<LogPortInfo>(d, 0xD8).portinfos.size(), 1u);
    EXPECT_EQ(s.decode<LogPortInfo>(d, 0xD9).portinfos.size(), 1u);

    const auto therm = s.decode<LogTherm>(d, 0xCC);
    EXPECT_EQ(therm.Fan1->name, "Rudevu1");
    EXPECT_EQ(therm.Fan2->name, "Rudevu2");
    EXPECT_FALSE(therm.Fan3);

    EXPECT_EQ(names(s.decode<LogFRU>(d, 0xDF).frus),
              (std::set<std::string>{"Rudevu1", "Rudevu2", "SSD1", "Battery", "Radio"}));

    const auto hw = s.decode<LogHWConf>(d, 0xD7);
    EXPECT_EQ(hw.battery, true);
    EXPECT_EQ(hw.sidelight, true);

    const auto ble = s.decode<LogBLEInfo>(d, 0xEB);
    ASSERT_TRUE(ble.battery);
    EXPECT_EQ(ble.battery->state, batteryStateFromCharge(*ble.battery->charge));

    // One project per container with a project passkey.
    size_t passkeyContainers = 0;
    for (const auto& n : d.namespaces)
        passkeyContainers += n.pwd == 3;
    const auto projects = s.decode<LogProject>(d, 0xEA);
    ASSERT_EQ(projects.projects->size(), passkeyContainers);
    for (const auto& [uuid, p] : *projects.projects)
        EXPECT_EQ(p.kvinfos->size(), 1u) << uuid;
}

// The projects the device holds (as PROJECT made them) are listed under their own ids, each with
// an entry per redeemed passkey, so that a host finds a new project before any container of it
// exists; a passkey container of a held project adds no project of its own.
TEST(SimPages, TheProjectPageListsTheProjectsTheDeviceHoldsWithTheirPasskeys)
{
    Stand s;
    sim::Device& d = s.device("quiven-tessuk");
    const std::string held = "7C2D1E3F-0000-4000-8000-00000000CD01", bare = "7C2D1E3F-0000-4000-8000-00000000CD02";
    sim::Project withKey;
    withKey.projid = held;
    withKey.passkeys.push_back({"user-a", "kv-a", "X", "Y", "0a1b2c"});
    d.security.projects[held] = withKey;
    sim::Project without;
    without.projid = bare;
    d.security.projects[bare] = without;
    size_t passkeyContainers = 0;
    for (auto& n : d.namespaces)
        if (n.pwd == 3 && passkeyContainers++ == 0)
            n.projid = held;
    ASSERT_GE(passkeyContainers, 1u);

    const auto page = s.decode<LogProject>(d, 0xEA);
    ASSERT_TRUE(page.projects);
    EXPECT_EQ(page.projects->size(), 2 + passkeyContainers - 1);
    ASSERT_TRUE(page.projects->count(held));
    const auto& kvs = *page.projects->at(held).kvinfos;
    ASSERT_EQ(kvs.size(), 1u);
    EXPECT_EQ(kvs.begin()->second.uid, "user-a");
    EXPECT_EQ(kvs.begin()->second.kv_id, "kv-a");
    EXPECT_EQ(kvs.begin()->second.passpubh, "0a1b2c");
    ASSERT_TRUE(page.projects->count(bare));
    EXPECT_TRUE(page.projects->at(bare).kvinfos->empty());
}

TEST(SimPages, PoolCountersMoveOnlyWhileTheDeviceDoesIO)
{
    Stand s;
    sim::Device& d = s.device("quiven-tessuk");
    const auto idle1 = s.decode<LogPoolStats>(d, 0xC9);
    const auto idle2 = s.decode<LogPoolStats>(d, 0xC9);
    EXPECT_EQ(idle1, idle2);

    // The clock moves the counters, a read does not: two readers between two moves agree.
    sim::advanceIo(d, 1000);
    EXPECT_EQ(s.decode<LogPoolStats>(d, 0xC9), idle2);

    d.ioMode = sim::Device::IoMode::rw;
    sim::advanceIo(d, 1000);
    const auto busy1 = s.decode<LogPoolStats>(d, 0xC9);
    EXPECT_EQ(s.decode<LogPoolStats>(d, 0xC9), busy1);
    EXPECT_NE(busy1, idle2);
    sim::advanceIo(d, 250);
    const auto busy2 = s.decode<LogPoolStats>(d, 0xC9);
    EXPECT_EQ(*busy2.pool()->reads(), *busy1.pool()->reads() + 250);
    EXPECT_GT(*busy2.pool()->readBytes(), *busy1.pool()->readBytes());
    EXPECT_GT(*busy2.pool()->writeBytes(), *busy1.pool()->writeBytes());
    EXPECT_GT(*busy2.pool()->flushes(), *busy1.pool()->flushes());

    // Flushing moves the flush count only.
    d.ioMode = sim::Device::IoMode::flush;
    sim::advanceIo(d, 250);
    const auto flushed = s.decode<LogPoolStats>(d, 0xC9);
    EXPECT_EQ(flushed.pool()->readBytes(), busy2.pool()->readBytes());
    EXPECT_EQ(flushed.pool()->writeBytes(), busy2.pool()->writeBytes());
    EXPECT_EQ(*flushed.pool()->flushes(), *busy2.pool()->flushes() + 250);

    d.ioMode = sim::Device::IoMode::idle;
    sim::advanceIo(d, 1000);
    EXPECT_EQ(s.decode<LogPoolStats>(d, 0xC9), flushed);
}
