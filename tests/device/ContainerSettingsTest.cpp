// A container's settings through the client: the path and fill-level records (no volume, the
// first of several, free space above the total), password verification that sends nothing, the
// rename of the only volume on the host renaming the container on the device (never with two),
// a name the device reports reaching the registry and the volume, write protection, key backup.
#include "device/ContainerFixture.h"

#include "platform/iokit/IOKit.h"

#include <algorithm>
#include <future>

using quiven::DriverError;
namespace da = platform::diskarbitration;
namespace iok = platform::iokit;

namespace {

// The containers cover the volume counts that the rules depend on: one in Alpha, two in Pair, none
// in Empty. Locked is protected and attached nowhere, so it serves both the password checks and
// the case of a container without a service on this host.
class ContainerSettings : public ContainerFixture {
protected:
    void SetUp() override
    {
        startContainers(
            {{{"name", "Alpha"}, {"size", 1000000000000}, {"attached", {"self"}},
              {"volumes", {{{"name", "Alpha"}, {"kind", "apfs"}}}}},
             {{"name", "Pair"}, {"size", 1000000000000}, {"attached", {"self"}},
              {"volumes", {{{"name", "First"}, {"kind", "apfs"}}, {{"name", "Second"}, {"kind", "apfs"}}}}},
             {{"name", "Empty"}, {"size", 1000000000000}, {"attached", {"self"}}},
             {{"name", "Locked"}, {"size", 1000000000000}, {"pwd", 1}, {"password", "sesame"},
              {"attached", Json::array()}}},
            3);
    }
    // Clears the recorded requests first, so exactly one stat record may follow, and returns its
    // first 256 bytes. If none was sent the result is empty, and at() then throws instead of
    // reading past the end.
    std::vector<uint8_t> statRecord(const std::string& name)
    {
        harness->requests().clear();
        auto heard = command([&](auto done) { client->setContainerStat(guids.at(name), done); });
        EXPECT_FALSE(heard.error);
        auto stats = sent(feature(0xD7));
        EXPECT_EQ(stats.size(), 1u);
        return stats.empty() ? std::vector<uint8_t>() : std::vector<uint8_t>(stats[0].data.begin(), stats[0].data.begin() + 256);
    }
    std::string pathSent(const std::string& name)
    {
        harness->requests().clear();
        auto heard = command([&](auto done) { client->setContainerPath(guids.at(name), done); });
        EXPECT_FALSE(heard.error);
        auto paths = sent(feature(0xD8));
        EXPECT_EQ(paths.size(), 1u);
        // "(none)" keeps a missing request apart from one that carries an empty path, which is the
        // expected result for a container without volumes.
        return paths.empty() ? "(none)" : paths[0].text();
    }
    // Sets the first volume's capacities as a refresh would have read them.
    void setCapacity(const std::string& name, int64_t size, int64_t free)
    {
        auto d = device(name);
        driver->onQueue([&] {
            // Takes the first volume in the map's order, so the container must have one.
            auto& volume = *d->volumes().begin()->second;
            volume.volSize = size;
            volume.volFree = free;
        });
    }
    // Reads a little-endian 64-bit number by starting at the highest byte and shifting down to the
    // lowest. The bytes E8 03 followed by six zeros give 0x03E8, or 1000.
    static uint64_t at(const std::vector<uint8_t>& record, size_t offset)
    {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | record.at(offset + i);
        return v;
    }
    // Finds a volume's BSD name by its current volume name and gives an empty string if there is
    // none. After a rename the old name no longer finds it.
    std::string volumePart(const std::string& volumeName)
    {
        const Json state = harness->sim().state();
        for (const auto& d : state["disks"])
            if (d["description"].value("DAVolumeName", "") == volumeName)
                return d["bsd"];
        return {};
    }
};

TEST_F(ContainerSettings, TheRecordsComeFromTheFirstVolume)
{
    // A container without a volume still sends both records, an empty path and 256 zero bytes; the
    // helpers would report a missing request.
    EXPECT_EQ(pathSent("Empty"), "");
    EXPECT_EQ(statRecord("Empty"), std::vector<uint8_t>(256, 0));

    auto alpha = device("Alpha");
    const std::string mountPoint = driver->onQueue([&] { return *alpha->volumes().begin()->second->volPath; });
    EXPECT_EQ(pathSent("Alpha"), "file://" + mountPoint + "/");

    setCapacity("Alpha", 1000, 300);
    auto record = statRecord("Alpha");
    // The two fields are joined with OR, so the result is zero only if both are. After them come
    // the total at 16, the free space at 24 and the used space at 32, here 1000 - 300 = 700.
    EXPECT_EQ(at(record, 0) | at(record, 8), 0u);
    EXPECT_EQ(at(record, 16), 1000u);
    EXPECT_EQ(at(record, 24), 300u);
    EXPECT_EQ(at(record, 32), 700u);
    EXPECT_TRUE(std::all_of(record.begin() + 40, record.end(), [](uint8_t b) { return b == 0; }));

    // More free than total space: nothing is used, rather than a count that wrapped around.
    setCapacity("Alpha", 1000, 4000);
    record = statRecord("Alpha");
    EXPECT_EQ(at(record, 24), 4000u);
    // Unsigned, 1000 - 4000 would wrap to 18446744073709548616. The used field is held at 0 while
    // the free field still carries the 4000 as it was read.
    EXPECT_EQ(at(record, 32), 0u);

    // Of two volumes only the first in the map's order counts.
    setCapacity("Pair", 50, 20);
    EXPECT_EQ(at(statRecord("Pair"), 16), 50u);
}

TEST_F(ContainerSettings, AMountPointWithSpacesIsAnEncodedURL)
{
    ASSERT_EQ(harness->control({{"op", "disk.format"}, {"bsd", *device("Empty")->bsdName()}, {"type", "exfat"},
                                {"name", "My Disk #1"}})
                  .value("result", -1),
              0);
    auto empty = device("Empty");
    // The volume can be in the map before its mount point is known, so the wait asks for both; the
    // path record needs volPath.
    ASSERT_TRUE(driver->waitFor([&] { return !empty->volumes().empty() && empty->volumes().begin()->second->volPath; }));
    const std::string path = pathSent("Empty");
    // A space becomes %20 and # becomes %23. Left as it is, # would start a URL fragment and cut
    // the path short. Just the end is compared, because the directory above depends on where the
    // volume was mounted.
    EXPECT_TRUE(path.ends_with("/My%20Disk%20%231/")) << path;
}

TEST_F(ContainerSettings, VerificationSendsNothingWithoutProtection)
{
    auto none = command([&](auto done) { client->verifyContainerPassword(guids.at("Alpha"), "x", false, false, done); });
    EXPECT_FALSE(none.error);
    // Locked is protected and "x" is wrong, so success here comes from the third argument alone.
    // With that argument false, the same password is refused below.
    auto inherited =
        command([&](auto done) { client->verifyContainerPassword(guids.at("Locked"), "x", true, false, done); });
    EXPECT_FALSE(inherited.error);
    EXPECT_TRUE(harness->requests().all().empty());

    auto wrong = command([&](auto done) { client->verifyContainerPassword(guids.at("Locked"), "x", false, false, done); });
    ASSERT_TRUE(wrong.error);
    EXPECT_TRUE(wrong.error->is(DriverError::incorrectPassword));
    auto right =
        command([&](auto done) { client->verifyContainerPassword(guids.at("Locked"), "sesame", false, false, done); });
    EXPECT_FALSE(right.error);

    auto locked = device("Locked");
    driver->onQueue([&] {
        auto record = locked->nsInfo();
        // 7 is none of the protection values 0, 1 and 2 that a created container gets. Such a
        // record is answered as a container that does not exist, not as a wrong password.
        record.pwd = 7;
        locked->setNsInfo(record);
    });
    auto unknown = command([&](auto done) { client->verifyContainerPassword(guids.at("Locked"), "x", false, false, done); });
    ASSERT_TRUE(unknown.error);
    EXPECT_TRUE(unknown.error->is(DriverError::containerDNE));
}

TEST_F(ContainerSettings, RenamingTheOnlyVolumeRenamesTheContainer)
{
    auto renameOnHost = [&](const std::string& volume, const std::string& name) {
        // The count is taken before the rename, so a change that arrives quickly is not missed by
        // the wait for one more. A failed ASSERT in this lambda ends the lambda and not the test.
        size_t changes = driver->onQueue([&] { return driver->count(quiven::DriverChange::volumeChanged); });
        da::DADiskRename(disk(volumePart(volume)), name, da::kDADiskRenameOptionDefault, nullptr, nullptr);
        ASSERT_TRUE(driver->waitForCount(quiven::DriverChange::volumeChanged, changes + 1));
    };
    // The volume from the pair is renamed first. Once Alpha's request shows up, a request for Pair
    // would have had its chance, so a single entry means that none was made.
    renameOnHost("First", "Other");
    renameOnHost("Alpha", "Renamed");
    ASSERT_TRUE(driver->waitFor([&] { return !sent(feature(0xC5)).empty(); }));
    auto names = sent(feature(0xC5));
    ASSERT_EQ(names.size(), 1u);  // none for the container with two volumes
    EXPECT_EQ(names[0].nsid, nsid("Alpha"));
    EXPECT_EQ(names[0].text(), "Renamed");
    EXPECT_EQ(container("Pair")["name"], "Pair");
}

TEST_F(ContainerSettings, ANameChangedOnTheDeviceReachesTheRegistryAndTheVolume)
{
    // The spaces at both ends and the tab inside are dropped, giving "MovedOut" on the device. The
    // host's volume keeps its old name until the next page refresh brings the new one.
    auto renamed = command([&](auto done) { client->setContainerName(guids.at("Alpha"), "  Moved\tOut ", done); });
    ASSERT_FALSE(renamed.error);
    EXPECT_EQ(container("Alpha")["name"], "MovedOut");
    auto alpha = device("Alpha");
    EXPECT_EQ(driver->onQueue([&] { return *alpha->volumes().begin()->second->volName; }), "Alpha");

    ASSERT_FALSE(refreshPage());
    EXPECT_EQ(iok::IORegistryEntryCreateCFProperty(alpha->storageService(), "name"), Json("MovedOut"));
    ASSERT_TRUE(driver->waitFor([&] { return alpha->volumes().begin()->second->volName == "MovedOut"; }));
    // Lets queue work started by the volume's rename finish, so that a request sent in answer to
    // it would be counted. The one expected request is the setContainerName above.
    driver->onQueue([] {});
    EXPECT_EQ(sent(feature(0xC5)).size(), 1u);  // the volume's new name sends nothing back

    // A container this host does not see has no registry entry to rename.
    auto error = driver->onQueue([&] { return client->setRegistryName(guids.at("Locked"), "X"); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(DriverError::containerDNE));
}

TEST_F(ContainerSettings, WriteProtectionAndKeyBackup)
{
    // Protection is switched on before it is switched off, so the second round changes something
    // and Alpha ends up writable. In NVMe Set Features the top bit of the first word asks for the
    // value to be saved, and the second word carries the value.
    for (bool on : {true, false}) {
        harness->requests().clear();
        auto heard = errorCommand([&](auto done) { client->setContainerWriteProtection(guids.at("Alpha"), on, done); });
        EXPECT_FALSE(heard.error);
        auto sets = sent(feature(0x84));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].nsid, nsid("Alpha"));
        EXPECT_NE(sets[0].cdw[0] & 0x80000000u, 0u);  // saved
        EXPECT_EQ(sets[0].cdw[1], on ? 1u : 0u);
    }

    harness->requests().clear();
    std::promise<std::pair<std::optional<std::vector<uint8_t>>, Error>> backup;
    driver->onQueue([&] {
        client->backupContainer(guids.at("Alpha"), std::nullopt, false,
                                [&](std::optional<std::vector<uint8_t>> bytes, Error e) { backup.set_value({bytes, e}); });
    });
    // Blocks until the callback has delivered both values. The callback holds the promise by
    // reference, so the wait has to happen while the promise is in scope.
    auto [bytes, error] = backup.get_future().get();
    ASSERT_FALSE(error) << error->localizedDescription();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 4096u);
    auto documents = sent([](const sim::RequestRecord& r) { return r.opcode == 0xE7; });
    ASSERT_EQ(documents.size(), 1u);
    // No password was given, and the document says so with an empty string instead of leaving the
    // field out.
    EXPECT_NE(documents[0].text().find("\"current_password\":\"\""), std::string::npos) << documents[0].text();
}

}  // namespace
