// Realistic pages of both device models decode, and encoding gives every member back: nothing the
// device sent under a known key is dropped.
#include "logpages/LogBLEInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogPoolStats.h"
#include "logpages/LogPortInfo.h"
#include "logpages/LogProject.h"
#include "logpages/LogSpace.h"
#include "logpages/LogTherm.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;
using quiven::test::fixtureJson;
using quiven::test::fixtureText;

namespace {

// A failed decode is recorded with EXPECT, because ASSERT can only be used in a function that
// returns void. The caller then goes on with a default record, so later failures in the same test
// may just follow from this one.
template <class T>
T decodeFixture(const std::string& path)
{
    auto r = json::decode<T>(fixtureText(path));
    EXPECT_TRUE(r) << path << ": " << (r ? "" : r.error().describe());
    return r ? *r : T{};
}

// What a record writes, its members compared whatever their order.
template <class T>
nlohmann::json membersOf(const T& record)
{
    // nlohmann::json keeps object keys sorted, which takes the order of writing out of the
    // comparison.
    return nlohmann::json(json::encodeValue(record));
}

// Flat records encode back to the page itself.
template <class T>
void expectRoundTrip(const std::string& path)
{
    // The comparison is with the page's full JSON, so a key that the record does not know fails
    // the test, as does a value changed on the way.
    EXPECT_EQ(membersOf(decodeFixture<T>(path)), fixtureJson(path)) << path;
}

// Map pages encode one level deeper, under their field name.
template <class T>
void expectMapRoundTrip(const std::string& path, const char* field)
{
    // The inner braces make an object with a single member. A page {"Fan1": {...}} is expected
    // back as {"frus": {"Fan1": {...}}}, so the encoded form is not itself a page of the same
    // shape.
    EXPECT_EQ(membersOf(decodeFixture<T>(path)), (nlohmann::json{{field, fixtureJson(path)}})) << path;
}

// The parameter is the name of a device model, which is also the folder that holds its fixture
// pages.
class DeviceModelPages : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Runs once for each model. The host and controller port pages share one record type, so both go
// through LogPortInfo. A new member on a device page has to be added to the record as well as to
// the fixture.
TEST_P(DeviceModelPages, EveryMemberSurvivesDecodingAndEncoding)
{
    const std::string model = GetParam();
    expectRoundTrip<LogFWInfo>(model + "/fwinfo.json");
    expectRoundTrip<LogTherm>(model + "/therm.json");
    expectRoundTrip<LogPoolStats>(model + "/pool_stats.json");
    expectRoundTrip<LogHWConf>(model + "/hwconf.json");
    expectRoundTrip<LogSpace>(model + "/space.json");
    expectMapRoundTrip<LogPortInfo>(model + "/host_port_info.json", "portinfos");
    expectMapRoundTrip<LogPortInfo>(model + "/ctlr_port_info.json", "portinfos");
    expectMapRoundTrip<LogFRU>(model + "/fru.json", "frus");
}

INSTANTIATE_TEST_SUITE_P(Models, DeviceModelPages, ::testing::Values("dorvex", "tessuk"));

TEST(DeviceModelPages, DorvexHasTwelveSsdsThreeFansAndFourPorts)
{
    const auto fw = decodeFixture<LogFWInfo>("dorvex/fwinfo.json");
    EXPECT_EQ(fw.qvn->platform, "quiven-dorvex");
    EXPECT_EQ(fw.pool->dvcnt, 12);
    EXPECT_EQ(fw.pool->state, "PLS_ONLINE");

    const auto ssds = decodeFixture<LogPortInfo>("dorvex/host_port_info.json");
    EXPECT_EQ(ssds.portinfos.size(), 12u);
    // Slots count from 1, so twelve SSDs are slots 1 to 12. Together with the size check this
    // shows that no slot is missing.
    for (int64_t slot = 1; slot <= 12; ++slot)
        EXPECT_TRUE(ssds.portInfo(slot)) << slot;

    const auto ports = decodeFixture<LogPortInfo>("dorvex/ctlr_port_info.json");
    EXPECT_EQ(ports.portinfos.size(), 4u);
    // Runs the port checks on each controller port of a healthy device; none of them may report a
    // fault.
    for (const auto& [name, port] : ports.portinfos)
        EXPECT_FALSE(checkForFaults(port, PortInfo::checks())) << name;

    const auto therm = decodeFixture<LogTherm>("dorvex/therm.json");
    EXPECT_EQ(therm.Fan3->name, "Fan3");
    EXPECT_EQ(therm.thermal->SSD12, 312);

    const auto frus = decodeFixture<LogFRU>("dorvex/fru.json");
    // A sample with the first and last SSD, not the full list of units.
    for (const char* unit : {"Fan1", "Fan2", "Fan3", "SSD1", "SSD12"})
        EXPECT_TRUE(frus.frus.contains(unit)) << unit;
}

TEST(DeviceModelPages, TessukHasOneSsdTwoCoolingModulesBatteryAndRadio)
{
    EXPECT_EQ(decodeFixture<LogFWInfo>("tessuk/fwinfo.json").qvn->platform, "quiven-tessuk");
    EXPECT_EQ(decodeFixture<LogPortInfo>("tessuk/host_port_info.json").portinfos.size(), 1u);

    const auto therm = decodeFixture<LogTherm>("tessuk/therm.json");
    // The member is called Fan1 on both models, but the name inside it is the unit's own. The FRU
    // page below uses that name, Rudevu2, as its key.
    EXPECT_EQ(therm.Fan1->name, "Rudevu1");
    EXPECT_EQ(therm.Fan2->name, "Rudevu2");
    // This model has no third fan. The member stays empty and is left out when encoding, which the
    // round trip above depends on.
    EXPECT_FALSE(therm.Fan3);

    // The map is copied out of the temporary page, so it stays valid after this statement.
    const auto frus = decodeFixture<LogFRU>("tessuk/fru.json").frus;
    EXPECT_EQ(frus.size(), 5u);
    EXPECT_EQ(frus.at("Rudevu2").sn, "R10078");

    const auto hw = decodeFixture<LogHWConf>("tessuk/hwconf.json");
    EXPECT_EQ(hw.pod, 0);
    // A negative mode is kept as sent and not taken for a missing value.
    EXPECT_EQ(hw.mode, -1);
    EXPECT_EQ(hw.sidelight, true);

    // The tracker page has no map, so it round-trips as it stands.
    expectRoundTrip<LogBLEInfo>("tessuk/ble.json");
    const auto ble = decodeFixture<LogBLEInfo>("tessuk/ble.json");
    EXPECT_EQ(ble.battery->state, BatteryState::medium);
    // The state sent by the device has to agree with the one worked out from its charge, so
    // fixture and thresholds must change together.
    EXPECT_EQ(batteryStateFromCharge(*ble.battery->charge), *ble.battery->state);
}

// Projects are keyed by UUID, and each holds its own map of entries. The counts are asserted
// first, as a missing key would make at() throw.
TEST(DeviceModelPages, TessukProjectsKeepEveryKelvoraEntry)
{
    const auto page = decodeFixture<LogProject>("tessuk/project.json");
    ASSERT_TRUE(page.projects);
    ASSERT_EQ(page.projects->size(), 2u);
    const auto& first = page.projects->at("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.flags, 5);
    ASSERT_EQ(first.kvinfos->size(), 2u);
    EXPECT_EQ(first.kvinfos->at("kv1").passpubh, "b64:60303ae22b998861");
    EXPECT_EQ(first.kvinfos->at("kv1").idx, 1);
    // A project without entries still has its map: empty, not absent.
    EXPECT_TRUE(page.projects->at("6ba7b810-9dad-41d1-80b4-00c04fd430c8").kvinfos->empty());
}
