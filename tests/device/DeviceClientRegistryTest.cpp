// The namespaces and ports of a device as they come and go: unplugging and plugging it,
// terminating and importing a container, a container known before its namespace is published,
// and a second service for a container.
#include "device/DeviceFixture.h"

#include "driver/DriverInterface.h"

#include <condition_variable>
#include <mutex>

using quiven::DriverChange;
using quiven::StorageDevice;
namespace iok = platform::iokit;
using nlohmann::json;

namespace {

// Drives a simulated device through unplugging, terminating, importing and publishing, and checks
// that the client keeps one storage device object per container GUID, which loses and regains its
// service instead of being replaced. A test starts the scenario, attaches a client, takes GUIDs
// from the simulator's state and triggers a change through the harness, a driver library command
// or a direct call. Notifications arrive asynchronously, so a test waits on the recorded counts or
// on the client's state before it checks, and reads the client's objects on the driver's queue.
class DeviceClientRegistry : public DeviceFixture {
protected:
    // A namespace of the stand-in's state, by its name.
    json container(const std::string& name)
    {
        // The local copy has to outlive both loops, because they iterate over references into it.
        // On a const json, operator[] requires the key to exist, so the state must have its
        // devices, namespaces and names.
        const json state = harness->sim().state();
        for (const auto& d : state["devices"])
            for (const auto& n : d["namespaces"])
                if (n["name"] == name)
                    return n;
        // An unknown name gives a null json. containerGUID then throws, since value() needs an
        // object, so a misspelled name does not pass as an empty GUID.
        return {};
    }
    std::string containerGUID(const std::string& name) { return container(name).value("nguid", ""); }
    // Addresses stand for identity here: two equal maps mean the same GUIDs and the same objects.
    // The pointers do not own the devices.
    std::map<std::string, StorageDevice*> objects(const Client& client)
    {
        return driver->onQueue([&] {
            std::map<std::string, StorageDevice*> out;
            for (const auto& [guid, device] : client->storageDevices())
                out[guid] = device.get();
            return out;
        });
    }
};

// One container command of the driver library on the client's port, waited for.
uint16_t runContainerCommand(const std::function<void(driver_cb, void*)>& start)
{
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        std::optional<uint16_t> status;
    } done;
    start(
        [](void* ctx, uint32_t, uint16_t status) {
            auto* d = static_cast<Done*>(ctx);
            // Notifying under the lock keeps the waiter from returning, and so from destroying the
            // condition variable on its stack, before notify_all has finished.
            std::lock_guard l(d->m);
            d->status = status;
            d->cv.notify_all();
        },
        &done);
    std::unique_lock l(done.m);
    // The predicate also covers a callback that ran inside start(), before the wait began.
    done.cv.wait_for(l, std::chrono::seconds(20), [&] { return done.status.has_value(); });
    // No answer within 20 seconds becomes 0xFFFF, which differs from the 0 the callers expect.
    return done.status.value_or(0xFFFF);
}

TEST_F(DeviceClientRegistry, UnpluggedAndPluggedAgainTheSameStorageDevicesComeBack)
{
    // Without its inherited password: a protected container waits for this host's password
    // after the power cycle an unplug is.
    nlohmann::json s = scenario();
    for (auto& n : s["devices"][0]["namespaces"])
        if (n["name"] == "Archive")
            n["pwd"] = 0;
    start(s);
    auto client = attach(kDorvex);
    auto before = objects(client);
    ASSERT_EQ(before.size(), 2u);
    const std::string projects = containerGUID("Projects"), archive = containerGUID("Archive");

    harness->control({{"op", "unplug"}, {"device", kDorvex}});
    ASSERT_TRUE(driver->waitFor([&] {
        return driver->count(DriverChange::portRemoved) >= 1 && driver->count(DriverChange::storageRemoved) >= 2;
    }));
    driver->onQueue([&] {
        EXPECT_TRUE(client->connectedPorts().empty());
        for (const auto& [guid, device] : client->storageDevices()) {
            EXPECT_FALSE(device->isAttached());
            EXPECT_TRUE(device->volumes().empty());
            EXPECT_EQ(device->daSession(), nullptr);
        }
    });

    harness->control({{"op", "plug"}, {"device", kDorvex}});
    ASSERT_TRUE(driver->waitFor([&] {
        return client->connectedPorts().size() == 1 && client->storageDevices().at(projects)->isAttached() &&
               client->storageDevices().at(archive)->isAttached();
    }));
    EXPECT_EQ(objects(client), before);
    // Comparing the whole list shows that the attach and the replug led to two refresh requests in
    // all, with none added for the single containers.
    driver->onQueue([&] { EXPECT_EQ(driver->refreshes, (std::vector<std::string>{kDorvex, kDorvex})); });
}

TEST_F(DeviceClientRegistry, TerminatedAndImportedTheContainerIsReattached)
{
    start();
    auto client = attach(kDorvex);
    const std::string projects = containerGUID("Projects");
    // The disk name may come later than the attach, and dereferencing it below requires that it is
    // set.
    ASSERT_TRUE(driver->waitFor([&] { return client->storageDevices().at(projects)->bsdName().has_value(); }));
    const uint32_t nsid = container("Projects")["nsid"];
    uint32_t con = 0;
    uint16_t cntlid = 0;
    std::string disk;
    // This reference keeps the object valid for the checks after the terminate, whatever the
    // client does with its map.
    std::shared_ptr<StorageDevice> device;
    size_t removed = 0;
    driver->onQueue([&] {
        device = client->storageDevices().at(projects);
        con = client->connectHandle();
        cntlid = client->runningPort()->cntlid();
        disk = *device->bsdName();
        removed = driver->count(DriverChange::storageRemoved);
    });

    EXPECT_EQ(runContainerCommand([&](driver_cb cb, void* ctx) {
                  driver_cmd_terminate_container(con, cntlid, nsid, disk.c_str(), cb, ctx);
              }),
              0);
    ASSERT_TRUE(driver->waitForCount(DriverChange::storageRemoved, removed + 1));
    driver->onQueue([&] {
        EXPECT_FALSE(device->isAttached());
        EXPECT_EQ(device->mediaService(), 0u);
        EXPECT_EQ(device->bsdName(), std::nullopt);
    });

    EXPECT_EQ(runContainerCommand([&](driver_cb cb, void* ctx) { driver_cmd_import_container(con, cntlid, nsid, cb, ctx); }), 0);
    ASSERT_TRUE(driver->waitFor([&] { return device->isAttached() && device->volumes().size() == 1; }));
    driver->onQueue([&] { EXPECT_EQ(client->storageDevices().at(projects), device); });
}

TEST_F(DeviceClientRegistry, AContainerKnownWithoutServiceGetsItWhenPublished)
{
    start();
    auto client = attach(kDorvex);
    const std::string finance = containerGUID("Finance");
    auto device = driver->onQueue([&] {
        auto d = StorageDevice::make(finance, 0, quiven::NSInfo(), client, driver);
        client->storageDevices()[finance] = d;
        EXPECT_FALSE(d->isAttached());
        EXPECT_EQ(d->daSession(), nullptr);
        // Detaching a device without a service must do nothing: there is no session to unregister
        // from, so the message checked for below must not be logged.
        d->detach();
        EXPECT_FALSE(d->isAttached());
        return d;
    });
    EXPECT_FALSE(logged("unregisterDACallbacks failed to get daSession"));

    harness->control({{"op", "attach"}, {"device", kDorvex}, {"nguid", finance}});
    ASSERT_TRUE(driver->waitFor([&] { return device->isAttached(); }));
    driver->onQueue([&] {
        EXPECT_EQ(client->storageDevices().at(finance), device);
        EXPECT_NE(device->daSession(), nullptr);
    });
}

TEST_F(DeviceClientRegistry, ASecondServiceForAnAttachedContainerChangesNothing)
{
    start();
    auto client = attach(kDorvex);
    const std::string projects = containerGUID("Projects");
    driver->onQueue([&] {
        auto device = client->storageDevices().at(projects);
        auto service = device->storageService();
        // An equal count before and after shows that the refused duplicate neither leaks a
        // reference nor releases the one the device holds.
        uint32_t refs = iok::IOObjectGetUserRetainCount(service);
        client->addStorageDevice(service);
        EXPECT_EQ(client->storageDevices().at(projects), device);
        EXPECT_EQ(device->storageService(), service);
        EXPECT_EQ(iok::IOObjectGetUserRetainCount(service), refs);
    });
    EXPECT_TRUE(logged("addStorageDevice: second service found for " + projects));
}

TEST_F(DeviceClientRegistry, AnotherDevicesContainerIsNotInTheMap)
{
    start();
    auto dorvex = attach(kDorvex);
    auto tessuk = attach(kTessuk);
    const std::string travel = containerGUID("Travel");
    harness->control({{"op", "detach"}, {"device", kTessuk}, {"nguid", travel}});
    // One detach is heard by both clients, hence two removals: the client without Travel logs a
    // line and the other detaches its device.
    ASSERT_TRUE(driver->waitForCount(DriverChange::storageRemoved, 2));
    EXPECT_TRUE(logged("removeStorageDevice: storageDevices does not contain " + travel));
    driver->onQueue([&] { EXPECT_FALSE(tessuk->storageDevices().at(travel)->isAttached()); });
}

}  // namespace
