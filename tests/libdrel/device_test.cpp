// The library against the device side of the channel, mounted through FUSE.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include <gmock/gmock.h>

#include "FuseVolume.h"
#include "IdentifyHandler.h"
#include "libdrel/drel_internal.h"
#include "platform/oslog/OSLog.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each one has its own volume. Capsule
// counts and command ids therefore start from zero and the exact numbers below hold in whatever
// order the tests run.
class Device : public ::testing::Test {
protected:
    void SetUp() override { platform::oslog::setStoreDirectory(""); }
    FuseVolume volume;
};

TEST_F(Device, InitConnectsReadsCapAndEnablesTheController)
{
    MOUNT_OR_SKIP(volume, identifyHandler);
    drel_handle handle{};
    ASSERT_EQ(drel_init(volume.mountPoint().c_str(), &handle), 0);
    EXPECT_EQ(handle.dh_minxfer, 16384u);
    EXPECT_EQ(handle.dh_retries, 8u);
    EXPECT_EQ(handle.dh_depth, 8);
    // Half of the 2 MiB channel file: 2097152 / 2 = 1048576.
    EXPECT_EQ(handle.dh_rxoff, (2u << 20) / 2);
    EXPECT_STREQ(handle.dh_path, (volume.mountPoint() + "/.qvn.drel").c_str());

    // A copy of what the device has recorded so far. It does not follow later traffic, which is
    // why the check after drel_fini calls stats() again.
    const auto stats = volume.channel().stats();
    ASSERT_EQ(stats.capsules.size(), 4u);
    const auto& connect = stats.capsules[0];
    EXPECT_EQ(drel_sqe_fctype(connect), DREL_FCTYPE_CONNECT);
    EXPECT_EQ(connect.sgl_length, 1024u);
    EXPECT_EQ(drel_connect_qid(connect), 0);
    // The queue size travels as a zero-based value, so the depth of 8 is sent as 7.
    EXPECT_EQ(drel_connect_sqsize(connect), 7);
    EXPECT_EQ(drel_sqe_fctype(stats.capsules[1]), DREL_FCTYPE_PROPERTY_GET);
    EXPECT_TRUE(drel_property_is_8_bytes(stats.capsules[1]));
    EXPECT_EQ(drel_property_offset(stats.capsules[1]), DREL_PROP_CAP);
    EXPECT_EQ(drel_property_offset(stats.capsules[2]), DREL_PROP_CC);
    EXPECT_EQ(drel_sqe_fctype(stats.capsules[3]), DREL_FCTYPE_PROPERTY_SET);
    // Ids are handed out in sending order from 0, so the handshake uses up 0 to 3 and the next
    // command gets 4.
    for (uint16_t i = 0; i < 4; ++i)
        EXPECT_EQ(stats.capsules[i].cid, i);
    // EN, MPS from CAP's MPSMIN (0), entry sizes 6 and 4.
    EXPECT_EQ(stats.cc, 0x00460001u);

    EXPECT_EQ(drel_fini(&handle), 0);
    EXPECT_EQ(volume.channel().stats().cc & DREL_CC_EN, 0u);
}

// The handshake in drel_init has taken ids 0 to 3. Five more commands run through 4, 5, 6 and 7
// and then wrap to 0, because ids stay below the queue depth of 8.
TEST_F(Device, CommandIdsRunFourToSevenThenZero)
{
    MOUNT_OR_SKIP(volume, identifyHandler);
    drel_handle handle{};
    ASSERT_EQ(drel_init(volume.mountPoint().c_str(), &handle), 0);
    std::vector<uint16_t> cids;
    for (int i = 0; i < 5; ++i) {
        drel_sqe cmd = identifyController();
        std::vector<uint8_t> data(4096);
        ASSERT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, data.data(), data.size()), 0);
        // The id is read from the caller's own command: drel_cmd_exec writes the one it picked
        // back into it.
        cids.push_back(cmd.cid);
    }
    EXPECT_THAT(cids, ::testing::ElementsAre(4, 5, 6, 7, 0));
    const auto stats = volume.channel().stats();
    // Four capsules from drel_init plus the five sent here.
    ASSERT_EQ(stats.capsules.size(), 9u);
    EXPECT_EQ(stats.capsules.back().cid, 0);
    drel_fini(&handle);
}

TEST_F(Device, BlockSize4096With16384BytesFromTheDevice)
{
    MOUNT_OR_SKIP(volume, identifyHandler, 4096);
    drel_handle handle{};
    ASSERT_EQ(drel_init(volume.mountPoint().c_str(), &handle), 0);
    EXPECT_EQ(handle.dh_bsize, 4096u);

    drel_sqe cmd{};
    cmd.opcode = kOpGetLogPage;
    std::vector<uint8_t> data(16384);
    ASSERT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, data.data(), data.size()), 0);
    const auto stats = volume.channel().stats();
    EXPECT_EQ(stats.lastCapsuleBytes, 16384u);
    // The data and one more block of the volume's size are read: 16384 + 4096 = 20480, still a
    // whole number of blocks.
    EXPECT_EQ(stats.lastResponseRead, 20480u);
    EXPECT_EQ(stats.capsules.back().sgl_length, 16384u);
    // Each byte is checked against the pattern for its own index, so data that arrives shifted or
    // cut short is caught at the first wrong position.
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(data[i], logPattern(i)) << i;
    drel_fini(&handle);
}

TEST_F(Device, DeviceStatusReachesTheCaller)
{
    MOUNT_OR_SKIP(volume, identifyHandler);
    // The capture has to be in place before the command runs, or the message logged on failure
    // would be missed.
    platform::oslog::ScopedCapture capture;
    drel_handle handle{};
    ASSERT_EQ(drel_init(volume.mountPoint().c_str(), &handle), 0);
    drel_sqe cmd{};
    cmd.opcode = 0xc4;  // not answered by the test device
    // The caller gets only EIO for a status the device reports; the text for that status goes to
    // the log, which the next check reads.
    EXPECT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, nullptr, 0), EIO);
    EXPECT_TRUE(capture.contains("cmd failed: invalid opcode"));
    drel_fini(&handle);
}

TEST_F(Device, OtherFilesPassThroughToTheFolder)
{
    MOUNT_OR_SKIP(volume, identifyHandler);
    {
        // The inner scope closes the stream, which flushes the text before the file is read back
        // from the folder.
        std::ofstream out(volume.mountPoint() + "/note.txt");
        out << "kept";
    }
    std::ifstream in(volume.folder() + "/note.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(volume.mountPoint()))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("note.txt", ".qvn.drel"));
    // The channel lives on the device, not in the folder.
    EXPECT_FALSE(std::filesystem::exists(volume.folder() + "/.qvn.drel"));
    EXPECT_EQ(std::filesystem::file_size(volume.mountPoint() + "/.qvn.drel"), 2u << 20);
    // With an error_code, remove reports a refusal here instead of throwing. A file that was
    // merely absent would leave ec clear, so a set ec means that the removal was turned down.
    std::error_code ec;
    std::filesystem::remove(volume.mountPoint() + "/.qvn.drel", ec);
    EXPECT_TRUE(ec);
}

// With a channel of 16384 bytes in place of 2 MiB, drel_init gives up before it sends anything:
// the device has recorded no capsule. The handle was never connected, so there is no drel_fini.
TEST_F(Device, SmallChannelOnTheDeviceFailsToConnect)
{
    MOUNT_OR_SKIP(volume, identifyHandler, 0, 16384);
    drel_handle handle{};
    EXPECT_EQ(drel_init(volume.mountPoint().c_str(), &handle), ENODEV);
    EXPECT_TRUE(volume.channel().stats().capsules.empty());
}

}  // namespace
