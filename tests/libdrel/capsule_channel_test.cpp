// The device side of the channel without FUSE: capsules in, responses out.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "sim/drel/CapsuleChannel.h"

using sim::drel::AdminReply;
using sim::drel::CapsuleChannel;

namespace {

// Drives CapsuleChannel directly in memory. The helpers build commands, send() writes them with
// their data at offset 0, and response() reads the completion from the channel's response offset.
// Most tests call enable() first, because the channel refuses commands until a Connect has
// succeeded. The fixture's handler records the data it is given and answers with a fixed pattern,
// which lets a test check both directions.
constexpr size_t kCapsuleChannelSize = 65536;

drel_sqe capsule(uint8_t opcode, uint16_t cid, uint32_t length = 0)
{
    drel_sqe sqe{};
    sqe.opcode = opcode;
    sqe.cid = cid;
    sqe.cdw2 = DREL_CAPSULE_MARK;
    sqe.sgl_length = length;
    return sqe;
}

// A Fabrics command carries its type in the place of nsid, so the type is stored there.
drel_sqe fabrics(uint8_t type, uint16_t cid)
{
    drel_sqe sqe = capsule(DREL_OPC_FABRICS, cid);
    sqe.nsid = type;
    return sqe;
}

// enable() uses command ids 0 and 1, so tests that follow it number their commands from 2 to tell
// a new response from the old one.
class DeviceChannel : public ::testing::Test {
protected:
    DeviceChannel()
        : channel(kCapsuleChannelSize, [this](const drel_sqe& sqe, std::span<uint8_t> data) {
              // The data is copied before the loop overwrites it, since the same span carries
              // input to the handler and output back from it.
              seen.assign(data.begin(), data.end());
              for (auto& b : data)
                  b = 0x5a;
              return AdminReply{0x1234, 0};
          })
    {
    }

    // Writes one 16384-byte capsule: the 64-byte command, then the data, then zeros. The data must
    // fit in the remaining 16320 bytes.
    void send(const drel_sqe& sqe, std::vector<uint8_t> data = {})
    {
        std::vector<uint8_t> bytes(16384, 0);
        std::memcpy(bytes.data(), &sqe, sizeof sqe);
        std::copy(data.begin(), data.end(), bytes.begin() + sizeof sqe);
        channel.write(0, bytes);
    }

    // Reads the completion and, when asked, the length bytes right behind it. Reading does not
    // wait: write() has already run the handler by the time it returns.
    drel_cqe response(std::vector<uint8_t>* data = nullptr, size_t length = 0)
    {
        std::vector<uint8_t> bytes(sizeof(drel_cqe) + length);
        channel.read(channel.responseOffset(), bytes);
        drel_cqe cqe;
        std::memcpy(&cqe, bytes.data(), sizeof cqe);
        if (data)
            data->assign(bytes.begin() + sizeof cqe, bytes.end());
        return cqe;
    }

    // Connects, then sets the enable bit in CC. Only the response to the second command is
    // checked, which covers Connect too, as a Property Set before a Connect is refused.
    void enable()
    {
        drel_sqe connect = fabrics(DREL_FCTYPE_CONNECT, 0);
        connect.cdw11 = 7;
        connect.sgl_length = DREL_CONNECT_DATA;
        send(connect);
        drel_sqe set = fabrics(DREL_FCTYPE_PROPERTY_SET, 1);
        set.cdw11 = DREL_PROP_CC;
        set.cdw12 = DREL_CC_EN;
        send(set);
        ASSERT_EQ(response().ioe_status, 0);
    }

    // Declared before the channel whose handler writes to it, so it is built first and destroyed
    // last.
    std::vector<uint8_t> seen;
    CapsuleChannel channel;
};

TEST_F(DeviceChannel, CommandsBeforeConnectAreOutOfSequence)
{
    send(capsule(0x06, 5));
    drel_cqe cqe = response();
    EXPECT_EQ(cqe.ioe_cid, 5);
    EXPECT_EQ(cqe.ioe_status, sim::drel::kCommandSequenceError);

    send(fabrics(DREL_FCTYPE_PROPERTY_GET, 6));
    EXPECT_EQ(response().ioe_status, sim::drel::kCommandSequenceError);
}

TEST_F(DeviceChannel, ConnectToAnotherQueueIsRefused)
{
    drel_sqe connect = fabrics(DREL_FCTYPE_CONNECT, 0);
    // The upper half of cdw10 is the queue id in a Connect. Only queue 0, the admin queue, is
    // accepted here.
    connect.cdw10 = 1u << 16;
    connect.cdw11 = 7;
    send(connect);
    EXPECT_EQ(response().ioe_status, sim::drel::kConnectInvalidParameters);
    EXPECT_FALSE(channel.stats().connected);
}

TEST_F(DeviceChannel, PropertiesAfterConnect)
{
    enable();
    drel_sqe get = fabrics(DREL_FCTYPE_PROPERTY_GET, 2);
    // Asks for an 8-byte property. CAP comes back with its low half in dw0 and its high half in
    // dw1. CSTS below is 4 bytes, so cdw10 goes back to 0.
    get.cdw10 = 1;
    get.cdw11 = DREL_PROP_CAP;
    send(get);
    drel_cqe cqe = response();
    EXPECT_EQ(cqe.ioe_status, 0);
    EXPECT_EQ(drel_cap_mpsmin((uint64_t(cqe.ioe_dw1) << 32) | cqe.ioe_dw0), 0u);
    EXPECT_NE(cqe.ioe_dw0 & 0xffff, 0u);

    get.cdw10 = 0;
    get.cdw11 = DREL_PROP_CSTS;
    send(get);
    EXPECT_EQ(response().ioe_dw0 & 1, 1u);  // ready

    get.cdw11 = 0x40;  // no such property
    send(get);
    EXPECT_EQ(response().ioe_status, sim::drel::kInvalidField);
}

TEST_F(DeviceChannel, AdminCommandsReachTheHandlerWithTheirData)
{
    enable();
    // The low two bits of the opcode give the direction: 0x09 ends in 01, to the device, and 0x06
    // ends in 10, from the device.
    send(capsule(0x09, 3, 8), {1, 2, 3, 4, 5, 6, 7, 8});  // to the device
    EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    drel_cqe cqe = response();
    EXPECT_EQ(cqe.ioe_cid, 3);
    EXPECT_EQ(cqe.ioe_dw0, 0x1234u);

    send(capsule(0x06, 4, 32));  // from the device
    // For a read the handler gets a buffer of the requested length, here 32 zero bytes, and what
    // it writes there follows the completion.
    EXPECT_EQ(seen, std::vector<uint8_t>(32, 0));
    std::vector<uint8_t> data;
    cqe = response(&data, 32);
    EXPECT_EQ(cqe.ioe_cid, 4);
    EXPECT_EQ(data, std::vector<uint8_t>(32, 0x5a));
}

TEST_F(DeviceChannel, CapsuleIsAnsweredOnceItsDataIsIn)
{
    enable();
    const size_t before = channel.stats().capsules.size();
    std::vector<uint8_t> bytes(64 + 4096, 7);
    drel_sqe sqe = capsule(0x09, 6, 4096);
    std::memcpy(bytes.data(), &sqe, sizeof sqe);
    // The first piece holds the whole command but only 1984 of its 4096 data bytes, so the handler
    // must not run yet.
    channel.write(0, std::span(bytes).first(2048));
    EXPECT_EQ(channel.stats().capsules.size(), before);
    channel.write(2048, std::span(bytes).subspan(2048));
    EXPECT_EQ(channel.stats().capsules.size(), before + 1);
    EXPECT_EQ(seen, std::vector<uint8_t>(4096, 7));
    EXPECT_EQ(channel.stats().lastCapsuleBytes, bytes.size());
}

TEST_F(DeviceChannel, BytesWithoutTheCapsuleMarkAreNotAnswered)
{
    enable();
    drel_sqe sqe = capsule(0x06, 2);
    sqe.cdw2 = 0;
    send(sqe);
    // Id 1 belongs to the Property Set in enable(). A response to the unmarked command would carry
    // 2.
    EXPECT_EQ(response().ioe_cid, 1);  // still the previous response
}

TEST_F(DeviceChannel, DataLongerThanTheAreaIsAnInvalidField)
{
    enable();
    // The length claims the whole channel, more than can lie behind a command, so it is refused
    // from the length field alone.
    send(capsule(0x06, 2, kCapsuleChannelSize));
    EXPECT_EQ(response().ioe_status, sim::drel::kInvalidField);
}

}  // namespace
