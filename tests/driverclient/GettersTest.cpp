// The device record getters over records that real passes stored: nothing before a page is read,
// the default and the lookup line for an unknown device, copies that nothing changes, and the
// container fault lookup over the faults the stand-in reports.
#include "PassFixture.h"

#include "logpages/LogBLEInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogJob.h"
#include "logpages/LogNSInfo.h"
#include "logpages/LogPortInfo.h"
#include "logpages/LogProject.h"
#include "logpages/LogSpace.h"
#include "logpages/LogTherm.h"

#include <fmt/format.h>

using quiven::DriverClient;
using quiven::FaultEventName;
using nlohmann::json;

namespace {

// One plain member: its name, and whether it gave a value for the device.
struct Member {
    const char* name;
    std::function<bool(const DriverClient&, const std::string&)> gives;
    // Read by a state pass (the job page is read on job events only).
    bool readByPass = true;
    // Read only on the portable model.
    bool portableOnly = false;
};

template <class Getter>
Member member(const char* name, Getter getter, bool readByPass = true, bool portableOnly = false)
{
    return {name, [getter](const DriverClient& c, const std::string& fguid) { return (c.*getter)(fguid).has_value(); },
            readByPass, portableOnly};
}

const std::vector<Member>& members()
{
    static const std::vector<Member> list = {
        member("getFWInfoForDevice", &DriverClient::getFWInfoForDevice),
        member("getHWConfForDevice", &DriverClient::getHWConfForDevice),
        member("getProjectLogForDevice", &DriverClient::getProjectLogForDevice, true, true),
        member("getBLEInfoForDevice", &DriverClient::getBLEInfoForDevice, true, true),
        member("getSpaceInfoForDevice", &DriverClient::getSpaceInfoForDevice),
        member("getCtlrPortInfoForDevice", &DriverClient::getCtlrPortInfoForDevice),
        member("getHostPortInfoForDevice", &DriverClient::getHostPortInfoForDevice),
        member("getThermInfoForDevice", &DriverClient::getThermInfoForDevice),
        member("getFaultsForDevice", &DriverClient::getFaultsForDevice),
        member("getJobsForDevice", &DriverClient::getJobsForDevice, false),
        member("getFRUsForDevice", &DriverClient::getFRUsForDevice),
        member("getNSInfoForDevice", &DriverClient::getNSInfoForDevice),
        member("getDeviceTypeForDevice", &DriverClient::getDeviceTypeForDevice),
    };
    return list;
}

class Getters : public PassFixture {
protected:
    void SetUp() override {}
    size_t linesBeginning(const std::string& prefix) const
    {
        size_t n = 0;
        for (const auto& r : log.records())
            n += r.message.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(Getters, EveryPlainMemberFromNothingToTheRecordThePassStored)
{
    start(scenario(), false);
    for (const Member& m : members()) {
        SCOPED_TRACE(m.name);
        // Attached, but no page read yet: nothing, and no line.
        EXPECT_FALSE(m.gives(*client, kTessuk));
        EXPECT_EQ(linesBeginning(std::string(m.name) + ":"), 0u);
        // Unknown: the default, and the line naming the GUID.
        EXPECT_FALSE(m.gives(*client, kUnknown));
        EXPECT_TRUE(logged(fmt::format("{}: no attached device with fguid {}", m.name, kUnknown)));
    }
    // The radio pages follow the model known before the pass: two passes for the portable.
    ASSERT_FALSE(refreshAndWait(std::nullopt));
    ASSERT_FALSE(refreshAndWait(std::nullopt));
    for (const Member& m : members()) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.gives(*client, kTessuk), m.readByPass);
        EXPECT_EQ(m.gives(*client, kDorvex), m.readByPass && !m.portableOnly);
    }
    EXPECT_EQ(client->getDeviceTypeForDevice(kDorvex), quiven::DeviceType::dorvex);
    EXPECT_FALSE(client->getContainerGUIDsForDevice(kUnknown));
    EXPECT_TRUE(logged(fmt::format("getContainerGUIDsForDevice: no attached device with fguid {}", kUnknown)));
}

TEST_F(Getters, ACopyHandedOutIsTheCallersOwn)
{
    start(scenario([](json& s) { s["devices"][0]["faults"] = json::array({{{"event", "fan.failed"}, {"mguid", "F1"}}}); }),
          false);
    ASSERT_FALSE(refreshAndWait(kDorvex));
    auto hwconf = client->getHWConfForDevice(kDorvex);
    ASSERT_TRUE(hwconf && hwconf->name);
    const std::string name = *hwconf->name;
    hwconf->name = "changed";
    EXPECT_EQ(client->getHWConfForDevice(kDorvex)->name, name);

    auto faults = client->getFaultsForDevice(kDorvex);
    ASSERT_TRUE(faults && faults->count("F1"));
    faults->clear();
    EXPECT_EQ(client->getFaultsForDevice(kDorvex)->count("F1"), 1u);
}

TEST_F(Getters, AnAttachedDeviceWithoutContainersListsNone)
{
    start(scenario([](json& s) { s["devices"][1]["namespaces"] = json::array(); }), false);
    ASSERT_FALSE(refreshAndWait(kTessuk));
    auto guids = client->getContainerGUIDsForDevice(kTessuk);
    ASSERT_TRUE(guids);
    EXPECT_TRUE(guids->empty());
    auto dorvex = client->getContainerGUIDsForDevice(kDorvex);
    ASSERT_TRUE(dorvex);
    EXPECT_FALSE(dorvex->empty());
}

TEST_F(Getters, TheFaultOfAContainer)
{
    // The page lists its faults by their keys: a fault without data comes before the match.
    auto fault = [](const char* key, const char* event, std::optional<json> data) {
        json f = {{"event", event}, {"mguid", key}, {"visible", true}};
        if (data)
            f["data"] = *data;
        return f;
    };
    start(scenario([&](json& s) {
              s["devices"][0]["faults"] = json::array({
                  fault("A0", "ns.faulty", std::nullopt),
                  fault("A1", "ns.faulty", json{{"guid", "NS-OTHER"}, {"nsid", 4}}),
                  fault("A2", "ns.faulty", json{{"nsid", 5}}),
                  fault("A3", "ns.faulty", json{{"guid", "NS-ONE"}, {"nsid", 1}}),
                  fault("A4", "ns.unseal", json{{"guid", "NS-ONE"}}),
                  fault("A5", "ns.unseal", json{{"guid", "NS-TWO"}}),
                  fault("A6", "ssd.orphan", json{{"guid", "NS-THREE"}}),
              });
          }),
          false);
    const std::string decodeLine = "getFaultsForContainer: ns fault decode failed: ";
    // Nothing read yet: no faults, no line of its own.
    EXPECT_FALSE(client->getFaultsForContainer(kDorvex, "NS-ONE"));
    EXPECT_EQ(linesBeginning(decodeLine), 0u);
    ASSERT_FALSE(refreshAndWait(kDorvex));

    auto one = client->getFaultsForContainer(kDorvex, "NS-ONE");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->mguid, "A3");
    EXPECT_EQ(one->event, "ns.faulty");
    EXPECT_EQ(linesBeginning(decodeLine), 1u);
    bool atErrorLevel = false;
    for (const auto& r : log.records())
        if (r.message.rfind(decodeLine, 0) == 0)
            atErrorLevel = r.type == platform::oslog::Type::Error;
    EXPECT_TRUE(atErrorLevel);

    auto two = client->getFaultsForContainer(kDorvex, "NS-TWO");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->mguid, "A5");
    EXPECT_EQ(client->getFaultsForContainer(kDorvex, "NS-ONE", FaultEventName::ns_unseal)->mguid, "A4");
    // Another event's fault, another container's and one naming none are passed over silently.
    log.clear();
    EXPECT_FALSE(client->getFaultsForContainer(kDorvex, "NS-THREE"));
    EXPECT_EQ(client->getFaultsForContainer(kDorvex, "NS-ONE", FaultEventName::ns_faulty)->mguid, "A3");
    EXPECT_EQ(linesBeginning(decodeLine), 2u);
    // An unknown device: only the device lookup's line.
    EXPECT_FALSE(client->getFaultsForContainer(kUnknown, "NS-ONE"));
    EXPECT_TRUE(logged(fmt::format("getFaultsForDevice: no attached device with fguid {}", kUnknown)));
}

}  // namespace
