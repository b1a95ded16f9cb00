// Eject and mount of a container's volumes by GUID: the first failure wins and keeps the disk,
// a forced eject takes a busy volume, the path and fill-level records go out first, an
// unattached container has nothing to eject, no running port stops the eject but not the mount,
// a refused disk eject is followed by the device's flush, and a mounted volume that cannot be
// reached never goes with the disk.
#include "device/ContainerFixture.h"

#include "device/StorageError.h"

#include <cstring>
#include <utility>

using quiven::DriverError;
using quiven::StorageError;
namespace da = platform::diskarbitration;
namespace iok = platform::iokit;

namespace {

// Each container stands for one case: Alpha pairs an ordinary volume with a busy one, Beta has a
// single volume that unmounts without trouble, and Gamma is attached to nobody and so has no disk.
class VolumeOperations : public ContainerFixture {
protected:
    void SetUp() override
    {
        startContainers(
            {{{"name", "Alpha"}, {"size", 1000000000000}, {"attached", {"self"}},
              {"volumes", {{{"name", "Alpha"}, {"kind", "apfs"}}, {{"name", "Held"}, {"kind", "apfs"}, {"busy", true}}}}},
             {{"name", "Beta"}, {"size", 1000000000000}, {"attached", {"self"}},
              {"volumes", {{{"name", "Beta"}, {"kind", "exfat"}}}}},
             {{"name", "Gamma"}, {"size", 1000000000000}, {"attached", Json::array()}}},
            3);
    }
    // The completion receives a text and an error, and both come back together with whether it ran
    // on the driver client's queue.
    Heard<Text> eject(const std::string& name, bool force)
    {
        return command([&](auto done) { client->ejectContainer(guids.at(name), force, done); });
    }
    // The name is dereferenced unchecked, so the container must have a disk at that moment. Tests
    // that eject a disk take its name beforehand and use the saved text to see whether it is gone.
    std::string bsd(const std::string& name) { return *device(name)->bsdName(); }
};

// Goes from the highest byte down, shifting what it has by eight bits each time: the bytes 01 02
// followed by six zeros give 2, then 2 * 256 + 1 = 513. Data that ends before at + 8 makes at()
// throw.
uint64_t littleEndian64(const std::vector<uint8_t>& data, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | data.at(at + i);
    return v;
}

TEST_F(VolumeOperations, ABusyVolumeKeepsTheDiskUntilTheEjectIsForced)
{
    const std::string alpha = bsd("Alpha");
    auto refused = eject("Alpha", false);
    ASSERT_TRUE(refused.error);
    // The error names the volume that refused, Held, and not the container or its other volume.
    EXPECT_TRUE(refused.error->is(StorageError::unmountFailed("Held"))) << refused.error->localizedDescription();
    EXPECT_TRUE(refused.onQueue);
    EXPECT_TRUE(hasDisk(alpha));
    EXPECT_TRUE(logged("ejectAllVolumes: unmount failed: Failed to unmount volume \u201CHeld.\u201D"));

    // Both records went out for the container's namespace, read while its volumes were mounted.
    auto paths = sent(feature(0xD8));
    auto stats = sent(feature(0xD7));
    // One record of each kind goes out for the container, although it holds two volumes.
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(paths[0].nsid, nsid("Alpha"));
    EXPECT_TRUE(paths[0].text().starts_with("file://")) << paths[0].text();
    EXPECT_TRUE(paths[0].text().ends_with("/")) << paths[0].text();
    EXPECT_EQ(stats[0].nsid, nsid("Alpha"));
    const uint64_t total = littleEndian64(stats[0].data, 16), available = littleEndian64(stats[0].data, 24);
    // The three numbers lie side by side, eight bytes each, and the last must be the difference of
    // the first two: a total of 1000 with 400 available has to give 600.
    EXPECT_EQ(littleEndian64(stats[0].data, 32), total - available);

    auto forced = eject("Alpha", true);
    // The streamed message is evaluated only when the expectation fails, so the empty error is not
    // dereferenced on success.
    EXPECT_FALSE(forced.error) << forced.error->localizedDescription();
    EXPECT_FALSE(hasDisk(alpha));
    EXPECT_TRUE(hasDisk(bsd("Beta")));
}

TEST_F(VolumeOperations, AnUnattachedContainerHasNothingToEject)
{
    EXPECT_FALSE(eject("Gamma", false).error);
    // The success is reported without a single request to the device.
    EXPECT_TRUE(harness->requests().all().empty());
    EXPECT_TRUE(logged("ejectAllVolumes: device " + guids.at("Gamma") + " is not attached"));
}

TEST_F(VolumeOperations, UnknownContainersAndMissingNamespaceIdsAreRefused)
{
    auto unknown = command([&](auto done) { client->ejectContainer("no-such-container", false, done); });
    ASSERT_TRUE(unknown.error);
    EXPECT_TRUE(unknown.error->is(DriverError::containerDNE));
    auto mount = errorCommand([&](auto done) { client->mountContainer("no-such-container", done); });
    ASSERT_TRUE(mount.error);
    EXPECT_TRUE(mount.error->is(DriverError::containerDNE));
}

TEST_F(VolumeOperations, ARefusedDiskEjectIsFollowedByTheDevicesFlush)
{
    const std::string beta = bsd("Beta");
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "da"}, {"operation", "eject"}, {"status", 0xF8DA0002u},
                                {"bsd", beta}})
                  .value("result", -1),
              0);
    auto heard = eject("Beta", false);
    // The refusal does not reach the caller: the flush takes over, the command ends without an
    // error, and the disk is gone at the end.
    EXPECT_FALSE(heard.error) << heard.error->localizedDescription();
    EXPECT_FALSE(heard.result);
    auto flushes = sent(selector(9));
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].nsid, nsid("Beta"));
    EXPECT_EQ(flushes[0].text(), guids.at("Beta"));  // the device is told which container by its GUID
    EXPECT_TRUE(logged("flush container " + guids.at("Beta") + " after eject failure\n"));
    EXPECT_FALSE(hasDisk(beta));
}

// A volume still mounted that DiskArbitration cannot reach is a failed unmount: the disk is
// not ejected and the device is not asked to flush it.
TEST_F(VolumeOperations, AMountedVolumeWithoutADiskObjectFailsTheEject)
{
    auto beta = device("Beta");
    iok::io_object_t unreachable = beta->storageService();  // no IOMedia: no disk object for it
    iok::io_object_t original = driver->onQueue([&] {
        auto& volume = *beta->volumes().begin()->second;
        // The volume's field owns a reference to its media object, so the replacement is retained
        // before it goes in. The original comes out with its own reference, which the test holds
        // until it puts it back.
        iok::IOObjectRetain(unreachable);
        return std::exchange(volume.volMedia, unreachable);
    });
    // The eject is forced, which shows that force does not get past a volume that cannot be
    // reached.
    auto heard = eject("Beta", true);
    driver->onQueue([&] {
        auto& volume = *beta->volumes().begin()->second;
        // The original goes back and the reference taken above is released. This comes before the
        // first ASSERT, which would leave the function on failure with the wrong object still in
        // the volume.
        iok::IOObjectRelease(std::exchange(volume.volMedia, original));
    });
    ASSERT_TRUE(heard.error);
    EXPECT_TRUE(heard.error->is(StorageError::unmountFailed("Beta"))) << heard.error->localizedDescription();
    EXPECT_TRUE(sent(selector(9)).empty());
    EXPECT_TRUE(hasDisk(bsd("Beta")));
    EXPECT_TRUE(mounted(beta->volumes().begin()->first));
}

// Replaces the parent's SetUp without calling it, because the connection state has to be in the
// scenario before the start. The GUIDs, the client and the disk session that the inherited helpers
// rely on are therefore set here.
class NoRunningPort : public VolumeOperations {
protected:
    void SetUp() override
    {
        start(scenario([](Json& s) {
            s["devices"].erase(1);
            s["devices"][0]["connections"][0]["state"] = "PS_LINK";
            s["devices"][0]["namespaces"] = {{{"name", "Beta"}, {"size", 1000000000000}, {"attached", {"self"}},
                                              {"volumes", {{{"name", "Beta"}, {"kind", "exfat"}}}}}};
        }));
        const Json state = harness->sim().state();
        for (const auto& n : state["devices"][0]["namespaces"])
            guids[n["name"]] = n["nguid"];
        client = attach(kDorvex);
        ASSERT_TRUE(driver->waitForCount(quiven::DriverChange::volumeAdded, 1));
        disks = da::DASessionCreate(nullptr);
        da::DASessionSetDispatchQueue(disks, platform::dispatch::Queue("test.disks"));
    }
};

TEST_F(NoRunningPort, TheEjectStopsBeforeAnythingIsUnmountedButTheMountNeedsNoPort)
{
    const std::string uuid = device("Beta")->volumes().begin()->first;
    auto heard = caller<Text>();
    // The command is issued by hand so that the call count can be read in the same block on the
    // queue: a count of one there means the completion ran before ejectContainer returned.
    bool atOnce = driver->onQueue([&] {
        client->ejectContainer(guids.at("Beta"), false, heard.completion<Text, Error>());
        return heard.calls() == 1;
    });
    EXPECT_TRUE(atOnce);
    // The completion has already run, and its promise keeps the values, so this returns at once
    // with them and still checks that no second call follows.
    auto refused = heard.wait();
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->is(DriverError::driverDNE));
    EXPECT_TRUE(mounted(uuid));

    // Unmounted by the user, mounted again through the container.
    size_t changes = driver->onQueue([&] { return driver->count(quiven::DriverChange::volumeChanged); });
    std::string part;
    const Json state = harness->sim().state();
    // The partition is found by its volume name, since disk() takes a BSD name in this fixture.
    for (const auto& d : state["disks"])
        if (d["description"].value("DAVolumeName", "") == "Beta")
            part = d["bsd"];
    da::DADiskUnmount(disk(part), da::kDADiskUnmountOptionDefault, nullptr, nullptr);
    ASSERT_TRUE(driver->waitForCount(quiven::DriverChange::volumeChanged, changes + 1));
    ASSERT_FALSE(mounted(uuid));
    auto mount = errorCommand([&](auto done) { client->mountContainer(guids.at("Beta"), done); });
    EXPECT_FALSE(mount.error) << mount.error->localizedDescription();
    EXPECT_TRUE(mount.onQueue);
    EXPECT_TRUE(mounted(uuid));
}

}  // namespace
