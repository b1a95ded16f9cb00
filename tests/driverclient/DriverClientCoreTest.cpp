// The driver client over the in-process stand-in: the devices present when it is made, ports
// that do not run, devices that go and come back, a device that refuses to open, controllers
// bound to the platform's NVMe driver, and what becomes of it all when the owners let go.
#include "DriverClientFixture.h"

#include "foundation/DisplayNames.h"
#include "foundation/preferences/Preferences.h"
#include "platform/iokit/Transport.h"

#include <fmt/format.h>

using quiven::DriverChange;
using quiven::Preferences;
namespace iok = platform::iokit;
using nlohmann::json;

namespace {

class DriverClientCore : public DriverClientFixture {};

TEST_F(DriverClientCore, DevicesPresentAtStartHaveTheirClientsBeforeCreateReturns)
{
    start();
    EXPECT_EQ(client->notificationQueue().label(), "com.quiven.queue.DriverClient.main");
    onQueue([&] {
        const auto& devices = client->connectedDevicesPrivate();
        ASSERT_EQ(devices.size(), 2u);
        for (const auto& [fguid, device] : devices) {
            EXPECT_TRUE(device->isAttached()) << fguid;
            EXPECT_EQ(device->deviceFGUID(), fguid);
        }
        // Both ports of the stand-in's two devices, without a device GUID.
        ASSERT_EQ(client->allPorts().size(), 2u);
        for (const auto& [service, port] : client->allPorts())
            EXPECT_EQ(port.fguid(), quiven::invalidGUID());
    });
    // A callback registered later is called at once, and then sees both devices.
    std::vector<size_t> seen;
    client->addCallback("later", [&](DriverChange change) {
        if (change == DriverChange::onDemond)
            seen.push_back(client->connectedDevicesPrivate().size());
    });
    record(client);
    ASSERT_TRUE(recorded().waitForCount(DriverChange::onDemond, 1));
    EXPECT_EQ(seen, std::vector<size_t>{2});
    // Then only the refreshes the devices asked for as they attached.
    auto changes = recorded().changes();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), DriverChange::onDemond);
    EXPECT_EQ(std::count(changes.begin() + 1, changes.end(), DriverChange::refresh), long(changes.size() - 1));
    EXPECT_EQ(client->allDevices(), (std::vector<std::string>{kDorvex, kTessuk}));
    EXPECT_EQ(client->connectedDevices(), (std::vector<std::string>{kDorvex, kTessuk}));
}

TEST_F(DriverClientCore, ADeviceWithoutARunningPortIsKnownButNotConnected)
{
    start(scenario([](json& s) { s["devices"][1]["connections"][0]["state"] = "PS_LINK"; }));
    EXPECT_EQ(client->allDevices(), (std::vector<std::string>{kDorvex, kTessuk}));
    EXPECT_EQ(client->connectedDevices(), std::vector<std::string>{kDorvex});
}

struct ReplugCase {
    const char* name;
    bool shouldNotify;
    std::vector<std::string> hiddenAfter;
};
void PrintTo(const ReplugCase& c, std::ostream* os) { *os << c.name; }

class Replug : public DriverClientFixture, public ::testing::WithParamInterface<ReplugCase> {};

TEST_P(Replug, DropsTheClientAndMakesANewOne)
{
    const ReplugCase& c = GetParam();
    // A protected container would wait for this host's password after the power cycle a replug
    // is: the Tessuk's attached one has none here, so that it shows again at once.
    start(scenario([](nlohmann::json& s) {
              for (auto& d : s["devices"])
                  if (d["fguid"] == kTessuk)
                      for (auto& n : d["namespaces"])
                          n["pwd"] = 0;
          }),
          c.shouldNotify);
    Preferences::quivenHideFaultsForDevices().setWrappedValue(
        std::vector<std::string>{kTessuk, kUnknown, kTessuk});
    record(client);
    std::weak_ptr<quiven::DeviceClient> before = deviceClient(kTessuk);
    ASSERT_FALSE(before.expired());
    // A refresh holds its devices until it has finished: let the start-up ones finish.
    settle();

    plug(kTessuk, false);
    EXPECT_EQ(client->allDevices(), std::vector<std::string>{kDorvex});
    EXPECT_TRUE(before.expired());

    plug(kTessuk, true);
    auto after = deviceClient(kTessuk);
    ASSERT_TRUE(after);
    if (c.shouldNotify) {
        // The new client follows its port, container and volume on the client's queue and
        // tells the client's callbacks.
        ASSERT_TRUE(recorded().waitForCount(DriverChange::volumeAdded, 1));
        EXPECT_GE(recorded().count(DriverChange::portAdded), 1u);
        EXPECT_GE(recorded().count(DriverChange::storageAdded), 1u);
    }
    onQueue([&] {
        EXPECT_TRUE(after->isAttached());
        EXPECT_EQ(after->connectedPorts().size(), 1u);
        // Its one attached container (the container page, once read, adds the others).
        EXPECT_EQ(std::count_if(after->storageDevices().begin(), after->storageDevices().end(),
                                [](const auto& entry) { return entry.second->isAttached(); }),
                  1);
    });
    EXPECT_EQ(client->allDevices(), (std::vector<std::string>{kDorvex, kTessuk}));
    EXPECT_EQ(Preferences::quivenHideFaultsForDevices().wrappedValue(), c.hiddenAfter);
    // Without shouldNotify only the first call of the new callback comes.
    EXPECT_EQ(recorded().count(DriverChange::deviceRemoved), c.shouldNotify ? 1u : 0u);
    EXPECT_EQ(recorded().count(DriverChange::deviceAdded), c.shouldNotify ? 1u : 0u);
    EXPECT_EQ(recorded().count(DriverChange::onDemond), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Replug,
                         ::testing::Values(ReplugCase{"notifying", true, {kUnknown}},
                                           ReplugCase{"silent", false,
                                                      {kTessuk, kUnknown, kTessuk}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverClientCore, ARefusedOpenLeavesTheEntryUnattached)
{
    startSim();
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"open", true}});
    client = quiven::DriverClient::create("main", nullptr, true);
    auto tessuk = deviceClient(kTessuk);
    ASSERT_TRUE(tessuk);
    onQueue([&] {
        EXPECT_FALSE(tessuk->isAttached());
        EXPECT_TRUE(tessuk->connectedPorts().empty());
    });
    EXPECT_TRUE(logged("IOServiceOpen failed: 0xe00002bc"));
    EXPECT_EQ(client->allDevices(), (std::vector<std::string>{kDorvex, kTessuk}));
    EXPECT_EQ(client->connectedDevices(), std::vector<std::string>{kDorvex});
}

TEST_F(DriverClientCore, ErrorCallbacksFollowControllersOfThePlatformsDriver)
{
    start(scenario([](json& s) {
        s["devices"][0]["connections"].push_back({{"host", "self"}, {"port", 2}, {"driver", "nvme"}});
    }));
    EXPECT_EQ(onQueue([&] { return client->wrongDriverServicesPrivate().size(); }), 1u);
    record(client);
    ASSERT_TRUE(recorded().waitForErrors(1));
    plug(kDorvex, false);
    ASSERT_TRUE(recorded().waitForErrors(2));
    plug(kDorvex, true);
    ASSERT_TRUE(recorded().waitForErrors(3));
    EXPECT_EQ(recorded().errors(), (std::vector<bool>{true, false, true}));
}

TEST_F(DriverClientCore, WithoutSuchControllersAnErrorCallbackHearsFalseOnce)
{
    start();
    record(client);
    ASSERT_TRUE(recorded().waitForErrors(1));
    plug(kTessuk, false);
    plug(kTessuk, true);
    onQueue([] {});
    EXPECT_EQ(recorded().errors(), std::vector<bool>{false});
}

struct LetGoCase {
    const char* name;
    bool onTheQueue;
};
void PrintTo(const LetGoCase& c, std::ostream* os) { *os << c.name; }

class LetGo : public DriverClientFixture, public ::testing::WithParamInterface<LetGoCase> {};

// The references this process holds on each service.
std::map<iok::io_object_t, uint32_t> retainCounts(const std::vector<iok::io_object_t>& handles)
{
    std::map<iok::io_object_t, uint32_t> counts;
    for (auto h : handles)
        counts[h] = iok::IOObjectGetUserRetainCount(h);
    return counts;
}

TEST_P(LetGo, DetachesTheDeviceClientsAndReleasesEveryReference)
{
    startSim(scenario([](json& s) {
        s["devices"][0]["connections"].push_back({{"host", "self"}, {"port", 2}, {"driver", "nvme"}});
    }));
    const auto handles = services({"quivenDevice", "quivenPort", "quivenStorageDevice", "IOMedia", "IONVMeController"});
    const auto before = retainCounts(handles);
    client = quiven::DriverClient::create("main", nullptr, true);
    auto* raw = client.get();
    record(client);
    std::vector<std::weak_ptr<quiven::DeviceClient>> devices;
    raw->notificationQueue().sync([&] {
        for (const auto& [fguid, device] : raw->connectedDevicesPrivate())
            devices.push_back(device);
    });
    ASSERT_EQ(devices.size(), 2u);
    // Every container's disk and volume have come in through its own session.
    ASSERT_TRUE(recorded().waitFor([&] {
        return raw->notificationQueue().syncValue([&] {
            size_t volumes = 0;
            for (const auto& [fguid, device] : raw->connectedDevicesPrivate())
                for (const auto& [guid, storage] : device->storageDevices())
                    volumes += storage->volumes().size();
            return volumes == 3;
        });
    }));
    // A refresh holds its devices until it has finished: let the start-up ones finish.
    settle();
    EXPECT_NE(retainCounts(handles), before);

    platform::dispatch::Queue queue = raw->notificationQueue();
    if (GetParam().onTheQueue)
        queue.sync([&] { client.reset(); });
    else
        client.reset();
    queue.sync([] {});
    for (const auto& device : devices)
        EXPECT_TRUE(device.expired());
    EXPECT_EQ(retainCounts(handles), before);
    // Nothing is told any more.
    const size_t changes = recorded().changes().size();
    plug(kTessuk, false);
    queue.sync([] {});
    EXPECT_EQ(recorded().changes().size(), changes);
}

INSTANTIATE_TEST_SUITE_P(Cases, LetGo,
                         ::testing::Values(LetGoCase{"offTheQueue", false}, LetGoCase{"onTheQueue", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverClientCore, WithoutADriverNothingIsFound)
{
    // No stand-in: the driver cannot be reached. The notifications are installed all the same
    // and wait for it (the daemon's coming and going: LateDaemonTest).
    const std::string socket = (std::filesystem::temp_directory_path() / "qv-driverclient-nosim.sock").string();
    ::setenv("QUIVEN_SIM_SOCKET", socket.c_str(), 1);
    iok::IOResetDefaultConnection();
    client = quiven::DriverClient::create("main", nullptr, true);
    for (const char* cls : {"quivenDevice", "IONVMeController", "quivenPort"})
        EXPECT_FALSE(logged(fmt::format("failed to install publish notification for {}", cls))) << cls;
    EXPECT_TRUE(client->allDevices().empty());
    EXPECT_TRUE(client->connectedDevices().empty());
    record(client);
    ASSERT_TRUE(recorded().waitForErrors(1));
    EXPECT_EQ(recorded().errors(), std::vector<bool>{false});
}

}  // namespace
