// Attaching and detaching device clients: the ports and namespaces each client keeps, what it
// tells the driver client, the controller's vendor version, the running port, and attaches that
// the driver or the device refuse.
#include "device/DeviceFixture.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <unistd.h>

using quiven::DriverChange;
using quiven::VendorVersion;
namespace iok = platform::iokit;
using nlohmann::json;

namespace {

// Adds nothing to DeviceFixture. Each test calls start() itself, so it can change the scenario or
// arm failures before a client attaches.
class DeviceClientAttach : public DeviceFixture {};

// The reference counts of every service of the classes, by handle.
std::map<iok::io_object_t, uint32_t> retainCounts(const std::vector<iok::io_object_t>& handles)
{
    // A map keyed by handle lets two snapshots be compared with ==, whatever order the handles
    // were listed in.
    std::map<iok::io_object_t, uint32_t> counts;
    for (auto h : handles)
        counts[h] = iok::IOObjectGetUserRetainCount(h);
    return counts;
}

TEST_F(DeviceClientAttach, EachClientKeepsItsOwnAndDetachGivesEverythingBack)
{
    start();
    deviceService(kDorvex);  // the lookup holds the device services from here on
    std::vector<iok::io_object_t> handles;
    for (const char* cls : {"quivenDevice", "quivenPort", "quivenStorageDevice", "IOMedia"})
        for (auto h : services(cls))
            handles.push_back(h);
    // The snapshot has to come before the first attach, as it is the state that the detaches must
    // restore.
    auto before = retainCounts(handles);

    auto dorvex = attach(kDorvex);
    auto tessuk = attach(kTessuk);
    // Both clients have seen every port and namespace: each took its own, asked for a refresh of
    // its device and told of the other's port, and told of every namespace.
    driver->onQueue([&] {
        ASSERT_EQ(dorvex->connectedPorts().size(), 1u);
        EXPECT_EQ(dorvex->connectedPorts().begin()->second.fguid(), kDorvex);
        EXPECT_EQ(dorvex->storageDevices().size(), 2u);
        ASSERT_EQ(tessuk->connectedPorts().size(), 1u);
        EXPECT_EQ(tessuk->connectedPorts().begin()->second.fguid(), kTessuk);
        EXPECT_EQ(tessuk->storageDevices().size(), 1u);
        // The refresh requests are in the order of the attaches above, one for each client's own
        // device.
        EXPECT_EQ(driver->refreshes, (std::vector<std::string>{kDorvex, kTessuk}));
        EXPECT_EQ(driver->count(DriverChange::portAdded), 2u);
        // The two clients are each told of all three namespaces, Dorvex's two and Tessuk's one,
        // which makes 2 * 3 = 6, although they keep two and one.
        EXPECT_EQ(driver->count(DriverChange::storageAdded), 6u);
        EXPECT_EQ(dorvex->userClientVersion(), 4u);
    });
    EXPECT_TRUE(logged(fmt::format("addPort: port fguid {} != device fguid {}", kTessuk, kDorvex)));
    EXPECT_TRUE(logged(fmt::format("addPort: port fguid {} != device fguid {}", kDorvex, kTessuk)));
    // Each container's disk and volume come in through its own session.
    ASSERT_TRUE(driver->waitForCount(DriverChange::volumeAdded, 3));
    // Waiting for the three volumes and three media before detaching means the clients hold those
    // references too, so the final count comparison covers them.
    ASSERT_TRUE(driver->waitForCount(DriverChange::mediaAdded, 3));

    detach(dorvex);
    detach(tessuk);
    driver->onQueue([&] {
        for (const auto& client : {dorvex, tessuk}) {
            EXPECT_FALSE(client->isAttached());
            EXPECT_EQ(client->connectHandle(), 0u);
            EXPECT_TRUE(client->connectedPorts().empty());
            EXPECT_TRUE(client->storageDevices().empty());
        }
    });
    // A reference that a client kept would show as a higher count, and one released twice as a
    // lower count.
    EXPECT_EQ(retainCounts(handles), before);
}

// The lines each client logs for the other device's ports and namespaces reach the log store
// as they were logged: each once, in their order.
TEST_F(DeviceClientAttach, TheOtherDevicesLinesReachTheStoreOnceInOrder)
{
    start();
    std::string store = (std::filesystem::temp_directory_path() / "qv-attach-log-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and afterwards store holds the real path.
    ASSERT_NE(::mkdtemp(store.data()), nullptr);
    // The store is set before the first attach, because the lines to be compared are logged during
    // the two attaches.
    platform::oslog::setStoreDirectory(store);
    auto dorvex = attach(kDorvex);
    auto tessuk = attach(kTessuk);
    // Picks out the mismatch lines and keeps their order, so comparing two results checks the
    // text, the number and the order together.
    auto mismatches = [](const std::vector<platform::oslog::Record>& records) {
        std::vector<std::string> out;
        for (const auto& r : records)
            if (r.message.find("!= device fguid") != std::string::npos)
                out.push_back(r.message);
        return out;
    };
    const auto captured = mismatches(log.records());
    // Dorvex's client: Tessuk's port and its one namespace; Tessuk's: Dorvex's port and two.
    EXPECT_EQ(captured.size(), 5u);
    EXPECT_EQ(mismatches(platform::oslog::query({})), captured);
    // The log is pointed away from the directory before that is removed. The error_code overload
    // does not throw, so a failed cleanup does not fail the test.
    platform::oslog::setStoreDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(store, ec);
}

TEST_F(DeviceClientAttach, APortPublishedTwiceIsKeptOnce)
{
    start();
    auto client = attach(kDorvex);
    driver->onQueue([&] {
        // This is a copy, so it can be compared with the map's entry after the second addPort. The
        // key 1 is the port's cntlid.
        const quiven::DriverPort first = client->connectedPorts().at(1);
        auto service = *first.service();
        uint32_t refs = iok::IOObjectGetUserRetainCount(service);
        EXPECT_EQ(client->addPort(service), std::nullopt);
        EXPECT_EQ(client->connectedPorts().size(), 1u);
        EXPECT_EQ(client->connectedPorts().at(1), first);
        EXPECT_NE(first.notification(), 0u);
        // The count was taken while the first entry already held the service, so an equal count
        // shows that the duplicate kept no reference of its own and did not release the first
        // one's.
        EXPECT_EQ(iok::IOObjectGetUserRetainCount(service), refs);
    });
    EXPECT_TRUE(logged("addPort: connectedPorts contains cntlid 1"));
}

// One published version with the results expected from it. The version falls back to 0 when the
// property is absent or not a number, and vendorVer stays at its default when the registers give
// nothing.
struct VersionCase {
    const char* name;
    json published;         // the device's "quivenUserClientVersion" (null: none)
    bool registerReadFails;  // the register read (selector 3) is refused
    uint32_t version;
    VendorVersion vendorVer;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class UserClientVersions : public DeviceFixture, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(UserClientVersions, GiveTheVersionAndTheControllersVendorVersion)
{
    const VersionCase& c = GetParam();
    start(scenario([&](json& s) {
        s["devices"].erase(1);
        s["devices"][0]["fr"] = "1.2.3";
        s["devices"][0]["userClientVersion"] = c.published;
    }));
    // Has to be armed before the attach, since the registers are read while the port is added.
    if (c.registerReadFails)
        harness->control({{"op", "inject"}, {"type", "fail"}, {"selector", 3}});
    auto client = attach(kDorvex);
    driver->onQueue([&] {
        EXPECT_EQ(client->userClientVersion(), c.version);
        ASSERT_EQ(client->connectedPorts().size(), 1u);
        EXPECT_EQ(client->connectedPorts().at(1).vendorVer(), c.vendorVer);
    });
    // The line must appear exactly when the read was refused. Cases such as v2 also end without a
    // vendor version, but they must not log a failed read.
    EXPECT_EQ(logged("addPort: failed to get ctlr regs: e00002bc"), c.registerReadFails);
}

// Version 3 gives the vendor version 1.2.3, the same numbers as the fr set above, and version 2
// gives none. The string "3" is not taken as a number and counts as version 0, like a missing
// property.
INSTANTIATE_TEST_SUITE_P(Cases, UserClientVersions,
                         ::testing::Values(VersionCase{"v3", 3, false, 3, {1, 2, 3}},
                                           VersionCase{"v2", 2, false, 2, {}},
                                           VersionCase{"refusedRegisterRead", 3, true, 3, {}},
                                           VersionCase{"none", nullptr, false, 0, {}},
                                           VersionCase{"text", "3", false, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceClientAttach, ALinkedPortCarriesNoCommandsWhileAnotherRuns)
{
    start(scenario([](json& s) {
        s["devices"][0]["connections"] = {{{"host", "self"}, {"port", 1}}, {{"host", "self"}, {"port", 2}, {"state", "PS_LINK"}}};
    }));
    auto client = attach(kDorvex);
    driver->onQueue([&] {
        ASSERT_EQ(client->connectedPorts().size(), 2u);
        // Asking for the linked port by its number gives nothing and does not fall back to port 1.
        // Without a number, the running port is found among the two.
        EXPECT_EQ(client->runningPort(2), std::nullopt);
        ASSERT_TRUE(client->runningPort());
        EXPECT_EQ(client->runningPort()->cntlid(), 1);
        EXPECT_EQ(client->runningPort(1)->cntlid(), 1);
    });
}

// The injection is the complete control message that makes one step of the open fail, and line is
// the log text expected from that step.
struct RefusedOpen {
    const char* name;
    json injection;
    const char* line;
};
void PrintTo(const RefusedOpen& c, std::ostream* os) { *os << c.name; }

class RefusedAttach : public DeviceFixture, public ::testing::WithParamInterface<RefusedOpen> {};

TEST_P(RefusedAttach, LeavesNothingOpenAndDetachReleasesNothingTwice)
{
    start();
    harness->control(GetParam().injection);
    // Closing the user client would use up this failure: it must still be armed at the end.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"selector", 1}});
    auto service = deviceService(kDorvex);
    // Taken before the attach and compared twice, after the refused attach and after the detach,
    // so neither step may leave or drop a reference.
    uint32_t refs = iok::IOObjectGetUserRetainCount(service);
    auto client = attach(kDorvex);
    driver->onQueue([&] {
        EXPECT_FALSE(client->isAttached());
        EXPECT_EQ(client->deviceService(), 0u);
        EXPECT_EQ(client->connectHandle(), 0u);
        EXPECT_EQ(client->selfPointer(), nullptr);
        EXPECT_EQ(client->portAddedIter(), 0u);
        EXPECT_TRUE(client->connectedPorts().empty());
        EXPECT_TRUE(client->storageDevices().empty());
        EXPECT_TRUE(driver->changes.empty());
    });
    EXPECT_EQ(iok::IOObjectGetUserRetainCount(service), refs);
    EXPECT_TRUE(logged(GetParam().line));
    // The client never became attached, so detaching it must find nothing to release.
    detach(client);
    EXPECT_EQ(iok::IOObjectGetUserRetainCount(service), refs);
    // Just the failure for selector 1 is left: the refused open used up its own injection, and no
    // close was sent that would have used this one.
    EXPECT_EQ(harness->sim().state()["injections"], json::array({{{"action", "fail"}, {"selector", 1}}}));
}

// The cases stop the open at two depths: at IOServiceOpen itself, and at the first method call
// after it, when a connection already exists. 0xe00002bc is IOKit's general error, kIOReturnError.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedAttach,
                         ::testing::Values(RefusedOpen{"IOServiceOpen", {{"op", "inject"}, {"type", "fail"}, {"open", true}},
                                                       "IOServiceOpen failed: 0xe00002bc"},
                                           RefusedOpen{"UC_METHOD_OPEN", {{"op", "inject"}, {"type", "fail"}, {"selector", 0}},
                                                       "UC_METHOD_OPEN failed: 0xe00002bc"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceClientAttach, DeviceTypeComesFromTheFirmwarePagesPlatform)
{
    start();
    // The client is created but not attached, because the type is worked out from the stored
    // firmware page alone.
    auto client = driver->onQueue([&] { return std::make_shared<quiven::DeviceClient>(driver, kDorvex); });
    using quiven::DeviceType;
    struct Row {
        std::optional<quiven::LogFWInfo> fwinfo;
        std::optional<DeviceType> type;
    };
    auto withPlatform = [](std::optional<std::string> platform) {
        quiven::LogFWInfo info;
        info.qvn = quiven::QvnInfo{};
        info.qvn->platform = std::move(platform);
        return info;
    };
    // The first three rows leave out one layer at a time, the page, its qvn part and the platform,
    // and give no type. An unfamiliar platform gives unknown instead. The upper-case and
    // lower-case names show that case is ignored.
    std::vector<Row> rows = {
        {std::nullopt, std::nullopt},
        {quiven::LogFWInfo{}, std::nullopt},
        {withPlatform(std::nullopt), std::nullopt},
        {withPlatform("QUIVEN-TESSUK"), DeviceType::tessuk},
        {withPlatform("quiven-dorvex"), DeviceType::dorvex},
        {withPlatform("quiven-other"), DeviceType::unknown},
    };
    for (const auto& row : rows) {
        // One client serves all the rows, so a type remembered from the row before would show up
        // as a mismatch.
        client->fwinfo() = row.fwinfo;
        EXPECT_EQ(client->deviceType(), row.type);
    }
}

}  // namespace
