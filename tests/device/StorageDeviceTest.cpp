// The volumes of two containers of one device as their storage devices follow them through
// DiskArbitration: which storage device keeps which volume, partitions that are not volumes,
// mounting and unmounting, and a volume that vanishes.
#include "device/DeviceFixture.h"

#include "platform/diskarbitration/DiskArbitration.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

using quiven::DriverChange;
using quiven::StorageDevice;
namespace da = platform::diskarbitration;
using nlohmann::json;

namespace {

class StorageDevices : public DeviceFixture {
protected:
    void SetUp() override
    {
        start(scenario([](json& s) {
            s["devices"].erase(1);
            // Store is marked as no leaf, so of the three partitions listed here just Alpha and
            // Beta become volumes. That is why SetUp waits for two added volumes and not three.
            s["devices"][0]["namespaces"] = {
                {{"name", "Alpha"}, {"size", 1000000000000}, {"attached", {"self"}},
                 {"volumes", {{{"name", "Alpha"}, {"kind", "apfs"}}, {{"name", "Store"}, {"kind", "apfs"}, {"leaf", false}}}}},
                {{"name", "Beta"}, {"size", 1000000000000}, {"attached", {"self"}},
                 {"volumes", {{{"name", "Beta"}, {"kind", "exfat"}}}}},
            };
        }));
        const json state = harness->sim().state();
        for (const auto& n : state["devices"][0]["namespaces"]) {
            guids[n["name"]] = n["nguid"];
            for (const auto& v : n["volumes"])
                uuids[v["name"]] = upper(v["uuid"]);
        }
        client = attach(kDorvex);
        // The tests look their volumes up with at(), which throws on a missing key, so both
        // volumes and both media have to be there before a test body starts.
        ASSERT_TRUE(driver->waitForCount(DriverChange::volumeAdded, 2));
        ASSERT_TRUE(driver->waitForCount(DriverChange::mediaAdded, 2));
        disks = da::DASessionCreate(nullptr);
        da::DASessionSetDispatchQueue(disks, platform::dispatch::Queue("test.disks"));
    }

    static std::string upper(std::string text)
    {
        // toupper is undefined for a negative char, hence the unsigned char parameter.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    }
    // The map of storage devices is read on the driver's queue, and the shared pointer handed back
    // keeps the storage device alive after that block ends. An unknown name throws.
    std::shared_ptr<StorageDevice> device(const std::string& name)
    {
        return driver->onQueue([&] { return client->storageDevices().at(guids.at(name)); });
    }
    // What a user does in the file manager: the volume's or container's disk unmounted, mounted
    // or ejected, each waited for through the change it makes.
    da::DADiskRef disk(const std::string& uuidOrGuid, bool whole = false)
    {
        std::string wanted = whole ? *device(uuidOrGuid)->bsdName() : "";
        const json state = harness->sim().state();
        for (const auto& d : state["disks"]) {
            const json& desc = d["description"];
            // The name means a container when whole is set and a volume otherwise: disk("Beta",
            // true) compares BSD names, disk("Beta") compares media UUIDs. A disk without a UUID
            // yields an empty text here and is passed over.
            if (whole ? d["bsd"] == wanted : upper(desc.value("DAMediaUUID", "")) == uuids.at(uuidOrGuid))
                return da::DADiskCreateFromBSDName(nullptr, disks, d["bsd"].get<std::string>().c_str());
        }
        return nullptr;
    }
    void changeVolume(void (*operation)(const da::DADiskRef&, uint32_t, da::DADiskMountCallback, void*),
                      const std::string& volume)
    {
        // The count is taken before the operation, so a change from an earlier step cannot satisfy
        // the wait: with one change counted already, the wait is for the second.
        size_t changes = driver->onQueue([&] { return driver->count(DriverChange::volumeChanged); });
        operation(disk(volume), 0, nullptr, nullptr);
        ASSERT_TRUE(driver->waitForCount(DriverChange::volumeChanged, changes + 1)) << volume;
    }
    // DADiskMount takes a mount path that DADiskUnmount lacks. Leaving it out here gives both the
    // one signature changeVolume accepts; the null path leaves the mount point to DiskArbitration.
    static void mount(const da::DADiskRef& d, uint32_t options, da::DADiskMountCallback cb, void* ctx)
    {
        da::DADiskMount(d, nullptr, options, cb, ctx);
    }

    Client client;
    std::map<std::string, std::string> guids;  // by container name
    std::map<std::string, std::string> uuids;  // by volume name, canonical
    da::DASessionRef disks;
};

std::vector<std::string> keys(const StorageDevice::Volumes& volumes)
{
    std::vector<std::string> out;
    for (const auto& [uuid, volume] : volumes)
        out.push_back(uuid);
    return out;
}

TEST_F(StorageDevices, EachContainerKeepsItsOwnVolumes)
{
    driver->onQueue([&] {
        auto alpha = client->storageDevices().at(guids["Alpha"]);
        auto beta = client->storageDevices().at(guids["Beta"]);
        EXPECT_EQ(keys(alpha->volumes()), std::vector<std::string>{uuids["Alpha"]});
        EXPECT_EQ(keys(beta->volumes()), std::vector<std::string>{uuids["Beta"]});
        EXPECT_NE(alpha->bsdName(), beta->bsdName());
        for (const auto& d : {alpha, beta}) {
            EXPECT_NE(d->mediaService(), 0u);
            EXPECT_TRUE(d->bsdName());
            EXPECT_TRUE(d->hasMountedVolume());
            // This asks for a volume that is not mounted: it is false here with the volume mounted
            // and turns true in the next test once Alpha is unmounted.
            EXPECT_FALSE(d->hasVolumeMatching());
        }
        const auto& volume = *alpha->volumes().at(uuids["Alpha"]);
        EXPECT_EQ(volume.volName, "Alpha");
        EXPECT_EQ(volume.volKind, "apfs");
        // Being added does not fill in the free space, even for a mounted volume; the next test
        // sees it above zero after a mount.
        EXPECT_EQ(volume.volFree, 0);
    });
    // Each session sees its own container's partitions, and no other's: the one that holds
    // others is refused once, the EFI system partitions are passed over without a word.
    EXPECT_EQ(loggedCount("volumeAdded: not leaf"), 1u);
    EXPECT_EQ(loggedCount("volumeAdded: added "), 2u);
    // One refusal and two additions make three. The shorter text matches those lines too, so a
    // message about any further partition would raise the count to four.
    EXPECT_EQ(loggedCount("volumeAdded:"), 3u);
    EXPECT_TRUE(logged(fmt::format("volumeAdded: added {} to volumes for {}. Now have 1", uuids["Beta"], guids["Beta"])));
}

TEST_F(StorageDevices, AMountFillsTheVolumeAndAnUnmountKeepsItsCapacities)
{
    auto alpha = device("Alpha");
    changeVolume(da::DADiskUnmount, "Alpha");
    driver->onQueue([&] {
        const auto& volume = *alpha->volumes().at(uuids["Alpha"]);
        EXPECT_EQ(volume.volPath, std::nullopt);
        EXPECT_TRUE(alpha->hasVolumeMatching());
        EXPECT_FALSE(alpha->hasMountedVolume());
    });

    changeVolume(mount, "Alpha");
    int64_t free = 0, size = 0;
    driver->onQueue([&] {
        const auto& volume = *alpha->volumes().at(uuids["Alpha"]);
        ASSERT_TRUE(volume.volPath);
        EXPECT_TRUE(volume.volPath->ends_with("/Volumes/Alpha"));
        EXPECT_GT(volume.volSize, 0);
        EXPECT_GT(volume.volFree, 0);
        EXPECT_LE(volume.volFree, volume.volSize);
        free = volume.volFree;
        size = volume.volSize;
    });

    // The sizes noted above are greater than zero, so this second unmount can show that they are
    // kept while the path is cleared.
    changeVolume(da::DADiskUnmount, "Alpha");
    driver->onQueue([&] {
        const auto& volume = *alpha->volumes().at(uuids["Alpha"]);
        EXPECT_EQ(volume.volPath, std::nullopt);
        EXPECT_EQ(volume.volSize, size);
        EXPECT_EQ(volume.volFree, free);
    });
    // Beta's session never hears of Alpha's volume.
    EXPECT_FALSE(logged(fmt::format("volumeChanged: mediaUUID {} not in volumes collection", uuids["Alpha"])));
}

TEST_F(StorageDevices, AVanishedVolumeIsRemovedOnceAndTheSiblingKeepsItsOwn)
{
    changeVolume(da::DADiskUnmount, "Beta");
    // The volume is unmounted first because an eject needs the disk's volumes unmounted; the eject
    // then takes the container's whole disk, not the partition.
    da::DADiskEject(disk("Beta", true), 0, nullptr, nullptr);
    ASSERT_TRUE(driver->waitForCount(DriverChange::volumeRemoved, 1));
    // Once a later change has come through, every session has had the disappearance.
    changeVolume(da::DADiskUnmount, "Alpha");
    driver->onQueue([&] {
        EXPECT_EQ(driver->count(DriverChange::volumeRemoved), 1u);
        // The container outlives its volume: at() still finds Beta, with an empty collection.
        EXPECT_TRUE(client->storageDevices().at(guids["Beta"])->volumes().empty());
        EXPECT_EQ(keys(client->storageDevices().at(guids["Alpha"])->volumes()), std::vector<std::string>{uuids["Alpha"]});
    });
    EXPECT_TRUE(logged(fmt::format("removeVolume: removed {} from volumes for {}. Now have 0", uuids["Beta"], guids["Beta"])));
}

}  // namespace
