// The device side of the channel takes whatever the host writes: a run of writes, each a 16-bit
// offset, a 16-bit length and that many bytes, into a connected and enabled channel.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/drel/CapsuleChannel.h"

namespace {

constexpr size_t kSize = 32768;

void put(sim::drel::CapsuleChannel& channel, const drel_sqe& sqe)
{
    std::vector<uint8_t> bytes(64 + DREL_CONNECT_DATA, 0);
    std::memcpy(bytes.data(), &sqe, sizeof sqe);
    channel.write(0, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim::drel::CapsuleChannel channel(kSize, [](const drel_sqe&, std::span<uint8_t> out) {
        for (auto& b : out)
            b = 0x11;
        return sim::drel::AdminReply{};
    });
    drel_sqe sqe{};
    sqe.opcode = DREL_OPC_FABRICS;
    sqe.cdw2 = DREL_CAPSULE_MARK;
    sqe.nsid = DREL_FCTYPE_CONNECT;
    sqe.cdw11 = 7;
    sqe.sgl_length = DREL_CONNECT_DATA;
    put(channel, sqe);
    sqe.nsid = DREL_FCTYPE_PROPERTY_SET;
    sqe.sgl_length = 0;
    sqe.cdw11 = DREL_PROP_CC;
    sqe.cdw12 = DREL_CC_EN;
    put(channel, sqe);

    while (size >= 4) {
        const uint16_t offset = static_cast<uint16_t>(data[0] | (data[1] << 8));
        size_t length = static_cast<uint16_t>(data[2] | (data[3] << 8));
        data += 4;
        size -= 4;
        if (length > size)
            length = size;
        channel.write(offset, {data, length});
        data += length;
        size -= length;
    }
    std::vector<uint8_t> response(kSize / 2);
    channel.read(channel.responseOffset(), response);
    return 0;
}
