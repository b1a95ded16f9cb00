// What the library puts into a command capsule, and how long its transfers are.
#include <cerrno>
#include <cstring>

#include <gmock/gmock.h>

#include "PlainChannel.h"

namespace {

// Checks the bytes and lengths the library produces when it sends a command to a channel file that
// nobody answers. Each test calls drel_send or the length functions on the opened handle and then
// reads the file back. Opening uses up four command ids, so the first command of a test carries id
// 4.
constexpr size_t kCapsuleTestChannel = 65536;

// The file is filled with 0xaa so that bytes the library wrote can be told from those it left
// alone. It must exist before openChannel(), which takes its size to find the response half.
class Capsule : public PlainChannel {
protected:
    void SetUp() override
    {
        PlainChannel::SetUp();
        create(kCapsuleTestChannel, 0xaa);
        openChannel();
    }
    void TearDown() override { drel_fini(&handle); }
};

TEST_F(Capsule, LibraryFieldsAreOverwrittenAndTheCallersKept)
{
    drel_sqe cmd;
    // All ones in every field show which ones the library sets itself and which it passes on.
    std::memset(&cmd, 0xff, sizeof cmd);
    cmd.opcode = 0x01;  // data to the device
    uint8_t data[100];
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(drel_send(&handle, &cmd, data, sizeof data), 0);

    const drel_sqe sent = writtenCommand();
    EXPECT_EQ(std::memcmp(&sent, &cmd, sizeof cmd), 0);  // the caller sees what was sent
    EXPECT_EQ(sent.opcode, 0x01);
    // 0x7f is 01 in bits 7-6 and the caller's ones in bits 5-0.
    EXPECT_EQ(sent.flags, 0x7f);  // PSDT 01b, bits 5-0 kept
    EXPECT_EQ(sent.cid, 4);
    EXPECT_EQ(sent.nsid, 0xffffffffu);
    EXPECT_EQ(sent.cdw2, 0xd0ffd1e7u);
    EXPECT_EQ(sent.cdw3, 0u);
    EXPECT_EQ(sent.mptr, ~uint64_t{0});
    EXPECT_EQ(sent.sgl_addr, 0u);
    EXPECT_EQ(sent.sgl_length, sizeof data);
    EXPECT_THAT(sent.sgl_reserved_36, ::testing::Each(0xff));
    EXPECT_EQ(sent.sgl_id, 0x01);
    EXPECT_EQ(sent.cdw10, 0xffffffffu);
    EXPECT_EQ(sent.cdw15, 0xffffffffu);

    // One byte more than the capsule is read, to see where writing stopped. The 100 data bytes
    // take 64 to 163 and the rest up to 16384 is zero, so no stale bytes go out.
    const auto area = get(0, 16384 + 1);
    EXPECT_EQ(std::memcmp(area.data() + 64, data, sizeof data), 0);
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 164, area.begin() + 16384), std::vector<uint8_t>(16384 - 164, 0));
    EXPECT_EQ(area[16384], 0xaa);  // the capsule is exactly one minimum transfer
}

TEST_F(Capsule, DataFromTheDeviceIsNotSentButItsLengthIs)
{
    drel_sqe cmd{};
    cmd.opcode = 0x02;
    uint8_t data[64];
    std::memset(data, 0x55, sizeof data);
    ASSERT_EQ(drel_send(&handle, &cmd, data, sizeof data), 0);
    EXPECT_EQ(writtenCommand().sgl_length, 64u);
    // The caller's buffer holds 0x55, but the capsule has zeros there: for a read only the length
    // is sent.
    EXPECT_EQ(get(64, 64), std::vector<uint8_t>(64, 0));
}

// A transfer is at least 16384 bytes and otherwise rounded up to whole blocks. For 16384 data
// bytes to the device, the 64-byte command makes 16448, which rounds up to 20480 with 4096-byte
// blocks. An opcode without a direction ignores the data length, as the 1 MiB case shows.
TEST_F(Capsule, TransferLengthsFollowTheDirectionAndTheBlockSize)
{
    handle.dh_bsize = 4096;
    struct Case {
        uint8_t opcode;
        uint8_t fctype;
        size_t data;
        size_t send;
        size_t recv;
    };
    const Case cases[] = {
        {0x02, 0, 16384, 16384, 20480},  // from the device: only the response grows
        {0x01, 0, 16384, 20480, 16384},  // to the device: only the capsule grows
        {0x03, 0, 16384, 20480, 20480},  // both directions
        {0x00, 0, 1u << 20, 16384, 16384},
        {0x7f, 0x01, 1024, 16384, 16384},  // Connect: direction from the fabrics type
        {0x7f, 0x04, 0, 16384, 16384},
    };
    for (const auto& c : cases) {
        drel_sqe cmd{};
        cmd.opcode = c.opcode;
        cmd.nsid = c.fctype;
        EXPECT_EQ(drel_send_length(&handle, &cmd, c.data), c.send) << int(c.opcode) << " " << c.data;
        EXPECT_EQ(drel_recv_length(&handle, &cmd, c.data), c.recv) << int(c.opcode) << " " << c.data;
    }
    handle.dh_bsize = 512;
    drel_sqe cmd{};
    cmd.opcode = 0x02;
    // With 512-byte blocks, 16384 + 100 bytes and the completion need one block beyond the
    // minimum, giving 16896.
    EXPECT_EQ(drel_recv_length(&handle, &cmd, 16384 + 100), 16384u + 512u);
}

// 65535 % 8 is 7. The 16-bit counter then wraps to 0, and as 65536 is a multiple of 8 the ids go
// on from 7 to 0 without a jump.
TEST_F(Capsule, CommandIdIsTheCounterModuloTheDepthAndTheCounterWraps)
{
    handle.dh_cid = 65535;
    drel_sqe cmd{};
    ASSERT_EQ(drel_send(&handle, &cmd, nullptr, 0), 0);
    EXPECT_EQ(cmd.cid, 65535 % 8);
    EXPECT_EQ(handle.dh_cid, 0);
    ASSERT_EQ(drel_send(&handle, &cmd, nullptr, 0), 0);
    EXPECT_EQ(cmd.cid, 0);
}

TEST_F(Capsule, OversizedCapsuleIsRefusedWithoutWriting)
{
    // Opening left a command at the start of the file, so the marker is put back before checking
    // that nothing is written.
    put(0, std::vector<uint8_t>(64, 0xaa).data(), 64);
    drel_sqe cmd{};
    cmd.opcode = 0x01;
    // The data alone fills half the channel, 32768 bytes, so the command in front of it makes the
    // capsule too long.
    std::vector<uint8_t> data(kCapsuleTestChannel / 2, 1);
    EXPECT_EQ(drel_send(&handle, &cmd, data.data(), data.size()), EOVERFLOW);
    EXPECT_EQ(get(0, 64), std::vector<uint8_t>(64, 0xaa));
    EXPECT_EQ(handle.dh_cid, 5);  // the number was taken all the same
}

TEST_F(Capsule, ErrorWithoutFormatOnlyReturnsTheCode)
{
    errno = 0;
    // Without a format neither errno nor the log is touched. With one, errno is set and the
    // message is cut to 511 characters.
    EXPECT_EQ(drel_error(EIO, nullptr), EIO);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(lines().empty());

    const std::string longText(2000, 'x');
    EXPECT_EQ(drel_error(ENODEV, "%s", longText.c_str()), ENODEV);
    EXPECT_EQ(errno, ENODEV);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], std::string(511, 'x'));
}

}  // namespace
