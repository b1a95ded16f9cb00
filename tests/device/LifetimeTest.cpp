// The device client and its storage devices against callbacks that are already queued when
// their owner lets go: an attached client keeps itself alive for them, a detached one is freed
// and none of them reaches it. Run in the sanitizer build, which catches any that would.
#include "device/DeviceFixture.h"

#include "platform/diskarbitration/DiskArbitration.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

using quiven::DriverChange;
using quiven::StorageDevice;
namespace da = platform::diskarbitration;
using nlohmann::json;

namespace {

class Lifetime : public DeviceFixture {
protected:
    void SetUp() override
    {
        start(scenario([](json& s) { s["devices"].erase(1); }));
        client = attach(kDorvex, false);
        ASSERT_TRUE(driver->waitForCount(DriverChange::volumeAdded, 2));
        service = client->deviceService();
        weakClient = client;
        weakStorage = driver->onQueue([&] { return std::weak_ptr<StorageDevice>(client->storageDevices().begin()->second); });
        disks = da::DASessionCreate(nullptr);
        da::DARegisterDiskDescriptionChangedCallback(disks, nullptr, nullptr, &Lifetime::seen, this);
        da::DASessionSetDispatchQueue(disks, diskQueue);
    }
    void TearDown() override
    {
        // No report of this test's session may come after the test.
        da::DAUnregisterCallback(disks, reinterpret_cast<void*>(&Lifetime::seen), this);
        diskQueue.sync([] {});
        DeviceFixture::TearDown();
    }

    // Holds the driver client's queue until the returned promise is kept, then runs the step.
    std::promise<void> holdQueueThen(std::function<void()> step)
    {
        std::promise<void> release;
        driver->notificationQueue().async([gate = release.get_future().share(), step] {
            gate.wait();
            step();
        });
        return release;
    }

    // Events for every kind of callback the client installed: a device event on its port, a new
    // port, and a volume of each container unmounted. Returns once all of them have been queued
    // behind the held queue: the stand-in delivers events in order, so once this test's own
    // session has seen the last one, the client's notifications have been handed theirs.
    void queueEvents()
    {
        harness->control({{"op", "inject"}, {"type", "event"}, {"device", kDorvex}, {"code", 0x703}});
        harness->control({{"op", "connect"}, {"device", kDorvex}, {"host", "self"}, {"port", 2}});
        std::vector<std::string> bsds;
        const json state = harness->sim().state();
        for (const auto& d : state["disks"])
            if (d["description"].contains("DAVolumePath"))
                bsds.push_back(d["bsd"]);
        ASSERT_EQ(bsds.size(), 2u);
        for (const auto& bsd : bsds)
            da::DADiskUnmount(da::DADiskCreateFromBSDName(nullptr, disks, bsd.c_str()), 0, nullptr, nullptr);
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] {
            return std::all_of(bsds.begin(), bsds.end(), [&](const std::string& b) { return changed.count(b) > 0; });
        }));
    }

    static void seen(da::DADiskRef disk, const std::vector<std::string>&, void* context)
    {
        auto* self = static_cast<Lifetime*>(context);
        std::lock_guard l(self->m);
        self->changed.insert(da::DADiskGetBSDName(disk));
        self->cv.notify_all();
    }

    Client client;
    Handle service = 0;
    std::weak_ptr<quiven::DeviceClient> weakClient;
    std::weak_ptr<StorageDevice> weakStorage;
    da::DASessionRef disks;
    platform::dispatch::Queue diskQueue{"test.lifetime"};
    std::mutex m;
    std::condition_variable cv;
    std::set<std::string> changed;  // BSD names of the disks whose description changed
};

TEST_F(Lifetime, ADetachedClientIsFreedAndNoQueuedCallbackReachesIt)
{
    auto owner = std::make_shared<Client>(std::move(client));
    auto release = holdQueueThen([owner, this] {
        (*owner)->detach(service);
        owner->reset();
    });
    queueEvents();
    release.set_value();
    driver->onQueue([] {});
    EXPECT_TRUE(weakClient.expired());
    EXPECT_TRUE(weakStorage.expired());
    driver->onQueue([&] {
        EXPECT_EQ(driver->count(DriverChange::volumeChanged), 0u);
        EXPECT_EQ(driver->refreshes.size(), 1u);
    });
}

TEST_F(Lifetime, AnAttachedClientOutlivesItsOwnerUntilDetached)
{
    auto owner = std::make_shared<Client>(std::move(client));
    auto release = holdQueueThen([owner] { owner->reset(); });
    queueEvents();
    release.set_value();
    // The queued callbacks reach the client, which only its self-reference keeps.
    ASSERT_TRUE(driver->waitFor([&] {
        return driver->count(DriverChange::volumeChanged) == 2 && driver->refreshes.size() == 2;
    }));
    EXPECT_FALSE(weakClient.expired());
    driver->onQueue([&] {
        auto last = weakClient.lock();
        last->detach(service);
    });
    EXPECT_TRUE(weakClient.expired());
    EXPECT_TRUE(weakStorage.expired());
}

}  // namespace
