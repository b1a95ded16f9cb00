// The host's checks of the records it holds about a device, on records read from the stand-in:
// the controller-port page of a port whose link trained short, and a driver port that reports
// an initialisation error.
#include "StandIn.h"

#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/ports/DriverPort.h"
#include "logpages/LogPortInfo.h"

#include <tuple>

using namespace quiven;
namespace iok = platform::iokit;

namespace {

class HostChecks : public faulttest::StandIn {
protected:
    // The faults the port-training check raises over the device's controller-port page.
    std::vector<FaultInfo> portInfoFaults(const std::string& fguid)
    {
        auto page = json::decode<LogPortInfo>(readPage(fguid, 0xD9).value_or(""));
        EXPECT_TRUE(page);
        std::vector<FaultInfo> out;
        for (const auto& [name, port] : page ? page->portinfos : std::map<std::string, PortInfo>{})
            if (auto faults = checkForFaults(port, PortInfo::checks()))
                out.insert(out.end(), faults->begin(), faults->end());
        return out;
    }
};

}  // namespace

TEST_F(HostChecks, ShortLinkOfARunningPortRaisesPortTraining)
{
    start([](nlohmann::json& devices) { devices[0]["connections"][0]["link"] = "TBT3 + PCIeGen3 x2"; });
    auto faults = portInfoFaults(dorvex);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].event, "host.port_training");
    EXPECT_EQ(faults[0].data, JSONValue(1));  // the port's slot
    EXPECT_EQ(faults[0].prio, FaultPriority::medium);
    EXPECT_TRUE(portInfoFaults(tessuk).empty());

    // The link changes while the device runs.
    for (const auto& [fguid, link, faults] : {std::tuple{tessuk, "TBT3 + PCIeGen3 x1", 1u}, {dorvex, "TBT3 + PCIeGen3 x4", 0u}}) {
        auto reply = harness->control({{"op", "port.state"}, {"device", fguid}, {"cntlid", 1}, {"link", link}});
        ASSERT_EQ(reply.value("result", -1), 0) << reply.dump();
        EXPECT_EQ(portInfoFaults(fguid).size(), faults) << link;
    }
    EXPECT_TRUE(harness->control({{"op", "port.state"}, {"device", dorvex}, {"cntlid", 1}}).contains("error"));
}

TEST_F(HostChecks, DriverPortWithAnErrorRaisesPortInit)
{
    start([](nlohmann::json& devices) { devices[1]["connections"][0]["portError"] = true; });
    iok::io_iterator_t it = 0;
    ASSERT_EQ(iok::IOServiceGetMatchingServices(iok::kIOMainPortDefault, iok::IOServiceMatching("quivenPort"), &it), 0);
    std::map<std::string, size_t> raised;
    while (iok::io_service_t s = iok::IOIteratorNext(it)) {
        auto fguid = searchIORegistryProperty(s, "fguid");
        ASSERT_TRUE(fguid && fguid->is_string());
        DriverPort port(s, fguid->get<std::string>());
        auto faults = checkForFaults(port, DriverPort::checks());
        raised[port.fguid()] = faults ? faults->size() : 0;
        if (faults) {
            EXPECT_EQ(faults->front().event, "host.port_init");
        }
        iok::IOObjectRelease(s);
    }
    iok::IOObjectRelease(it);
    EXPECT_EQ(raised, (std::map<std::string, size_t>{{dorvex, 0}, {tessuk, 1}}));
}
