// Driver ports read from the stand-in driver's registry, their fault check, and vendor versions.
#include "SimFixture.h"

#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/ports/DriverPort.h"

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

using namespace quiven;
namespace iok = platform::iokit;
using Json = nlohmann::json;

namespace {

// The port services of the stand-in, each with the device GUID searched from it.
std::vector<DriverPort> readPorts()
{
    std::vector<DriverPort> out;
    for (auto s : simfixture::services("quivenPort")) {
        // The GUID belongs to the device, so the search has to climb from the port to an ancestor.
        // A missing or non-text value becomes an empty string.
        auto fguid = searchIORegistryProperty(s, "fguid");
        out.emplace_back(s, fguid && fguid->is_string() ? fguid->get<std::string>() : "");
    }
    return out;
}

// Gives back the references that readPorts obtained and left in the ports. Call it once, after the
// last use of the ports; entries without a service are skipped.
void release(const std::vector<DriverPort>& ports)
{
    for (const auto& p : ports)
        if (p.service())
            iok::IOObjectRelease(*p.service());
}

}  // namespace

TEST(DriverPort, ReadsItsRegistryEntryAndStateAfresh)
{
    auto h = simfixture::start();
    auto ports = readPorts();
    ASSERT_EQ(ports.size(), 2u);
    const DriverPort& p = ports[0];
    EXPECT_EQ(p.cntlid(), 1);
    EXPECT_FALSE(p.bdf().empty());
    // The limit is in bytes: 2 to the power of 5 pages of 4096 bytes, or 131072.
    EXPECT_EQ(p.mdts(), (1u << 5) * 4096u);
    EXPECT_EQ(p.vendorVer(), VendorVersion(0, 0, 0));
    EXPECT_EQ(p.notification(), 0u);
    EXPECT_EQ(p.state(), PortState::PS_QRUN);
    EXPECT_EQ(portStateName(p.state()), "PS_QRUN");

    auto reply = h->control({{"op", "port.state"}, {"device", p.fguid()}, {"cntlid", 1}, {"state", "PS_LINK"}});
    // The default of -1 makes a reply without a result fail as well.
    ASSERT_EQ(reply.value("result", -1), 0) << reply.dump();
    // The new value arrives as a registry event; wait for it rather than for a fixed time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The port object is the one built before the change, so the loop ends early only if state()
    // reads the registry anew instead of keeping its first value.
    while (p.state() != PortState::PS_LINK && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Checked again because the loop also ends at the deadline.
    EXPECT_EQ(p.state(), PortState::PS_LINK);
    release(ports);
}

// A port without a service, or on an entry that lacks the properties, gives neutral values instead
// of failing: zeros, an empty text and the INVALID state.
TEST(DriverPort, WithoutServiceOrValues)
{
    DriverPort none(std::nullopt, "F");
    EXPECT_EQ(none.state(), PortState::INVALID);
    EXPECT_FALSE(none.hasPortError());
    EXPECT_EQ(none.cntlid(), 0);
    EXPECT_EQ(none.bdf(), "");
    EXPECT_FALSE(portStateFromRawValue(5));
    EXPECT_EQ(portStateFromRawValue(4), PortState::PS_QRUN);

    // Built from an entry without port properties: zeros, and equal only field for field.
    auto h = simfixture::start();
    auto devices = simfixture::services("quivenDevice");
    ASSERT_FALSE(devices.empty());
    DriverPort a(devices[0], "F"), b(devices[0], "F");
    EXPECT_EQ(a.cntlid(), 0);
    EXPECT_EQ(a.mdts(), 0u);
    EXPECT_EQ(a.state(), PortState::INVALID);
    EXPECT_EQ(a, b);
    // Equal ports must hash alike, or unordered containers would not find them.
    EXPECT_EQ(std::hash<DriverPort>{}(a), std::hash<DriverPort>{}(b));
    // From here on one field differs at a time: the notification, then the GUID.
    b.setNotification(7);
    EXPECT_NE(a, b);
    EXPECT_NE(a, DriverPort(devices[0], "G"));
    EXPECT_NE(a, none);
    // Several ports were built on devices[0], but it is released just once, through the list it
    // came from.
    simfixture::release(devices);
}

// One connection carries the error flag. The port of that device must yield exactly one fault, and
// the other port must yield none rather than an empty list.
TEST(DriverPort, PortErrorRaisesPortInitFault)
{
    Json s = simfixture::defaultScenario();
    s["devices"][0]["connections"][0]["portError"] = true;
    auto h = simfixture::start(s);
    auto ports = readPorts();
    ASSERT_EQ(ports.size(), 2u);
    int raised = 0;
    for (const auto& p : ports) {
        auto faults = checkForFaults(p, DriverPort::checks());
        bool flagged = p.fguid() == h->deviceGuid("quiven-dorvex");
        EXPECT_EQ(p.hasPortError(), flagged);
        if (!flagged) {
            EXPECT_FALSE(faults);
            continue;
        }
        ASSERT_TRUE(faults);
        ASSERT_EQ(faults->size(), 1u);
        const auto& f = faults->front();
        EXPECT_EQ(f.event, "host.port_init");
        EXPECT_TRUE(f.ts);
        EXPECT_EQ(f.inject, false);
        EXPECT_EQ(f.visible, true);
        EXPECT_EQ(f.prio, FaultPriority::medium);
        // The check fills in neither the identifying fields nor the data.
        EXPECT_FALSE(f.mguid || f.fguid || f.fru || f.pn || f.sn || f.data);
        ++raised;
    }
    // Without this count the loop would also pass if no port had matched the flagged device.
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(checkForFaults(DriverPort(std::nullopt, "F"), DriverPort::checks()));
    release(ports);
}

TEST(VendorVersion, RegisterOrderAndHash)
{
    // The upper 16 bits are the major number, followed by one byte each for the other two: 0x0001,
    // 0x05 and 0x00 give 1.5.0.
    EXPECT_EQ(VendorVersion::fromRawValue(0x00010500), VendorVersion(1, 5, 0));
    // A register with all bits set reads as zero, not as 65535.255.255. The next case shows that
    // an upper half of 0xFFFF alone is still a normal value.
    EXPECT_EQ(VendorVersion::fromRawValue(0xFFFFFFFF), VendorVersion::zero());
    EXPECT_EQ(VendorVersion::fromRawValue(0xFFFF0102), VendorVersion(0xFFFF, 1, 2));
    // The parts compare as numbers; as text, 1.10.0 would sort before 1.5.0.
    EXPECT_LT(VendorVersion(1, 5, 0), VendorVersion(1, 10, 0));
    EXPECT_GT(VendorVersion(2, 0, 0), VendorVersion(1, 255, 255));
    EXPECT_LE(VendorVersion(1, 2, 3), VendorVersion(1, 2, 3));
    EXPECT_GE(VendorVersion(1, 2, 4), VendorVersion(1, 2, 3));
    std::unordered_set<VendorVersion> set{VendorVersion(1, 2, 3), VendorVersion(1, 2, 3), VendorVersion(3, 2, 1)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(VendorVersion, FirmwareReleaseTexts)
{
    // These local types show that firmwareVersion accepts any type with the members qvn and fr.
    struct Qvn {
        std::optional<std::string> fr;
    };
    struct FWInfo {
        std::optional<Qvn> qvn;
    };
    struct Case {
        const char* fr;
        std::optional<VendorVersion> expected;
    } cases[] = {
        {"2.1.7", VendorVersion(2, 1, 7)}, {"2.1", std::nullopt},         {"2.1.7.4", std::nullopt},
        {"2.x.1.7", VendorVersion(2, 1, 7)}, {"2.300.1", std::nullopt},   {"-1.2.3", std::nullopt},
        {"2..1.7", VendorVersion(2, 1, 7)}, {"65535.255.255", VendorVersion(65535, 255, 255)},
        {"65536.0.0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firmwareVersion(FWInfo{Qvn{c.fr}}), c.expected) << c.fr;
    EXPECT_EQ(firmwareVersion(FWInfo{}), std::nullopt);
    EXPECT_EQ(firmwareVersion(FWInfo{Qvn{}}), std::nullopt);
}
