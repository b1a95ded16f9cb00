/*
 * Answers NVMe commands that a host writes into a byte buffer whose first half takes commands and
 * whose second half holds responses. write() stores the bytes and follows one gapless run from
 * offset 0; once a command is complete, process() sends it to fabrics() or admin(), and respond()
 * leaves the completion where read() finds it. The host must connect, then enable the controller
 * through the CC property, before admin commands reach the handler. read(), write() and stats()
 * take the mutex, and the private methods rely on it being held.
 */
#include "sim/drel/CapsuleChannel.h"

#include <algorithm>
#include <cstring>

namespace sim::drel {

namespace {

// CAP: up to 64 queue entries, contiguous queues required, 7.5 s ready time-out, the NVM command
// set, 4 KiB memory pages only.
constexpr uint64_t kCap = 0x3f | (1ull << 16) | (0x0full << 24) | (1ull << 37);
constexpr uint32_t kCstsReady = 1u << 0;
constexpr uint32_t kCstsShutdownComplete = 2u << 2;
constexpr uint32_t kCcShutdownMask = 3u << 14;

}  // namespace

CapsuleChannel::CapsuleChannel(size_t size, AdminHandler handler)
    : bytes_(size, 0), handler_(std::move(handler))
{
}

size_t CapsuleChannel::write(uint64_t offset, std::span<const uint8_t> data)
{
    std::lock_guard lock(mutex_);
    if (offset >= bytes_.size())
        return 0;
    const size_t n = std::min<size_t>(data.size(), bytes_.size() - offset);
    std::memcpy(bytes_.data() + offset, data.data(), n);

    // A capsule is one run of writes from offset 0; it is answered as soon as the entry and its
    // data are in, so the response is in place before the host reads it.
    if (offset == 0) {
        pending_ = true;
        stats_.lastCapsuleBytes = 0;
    }
    // Only a write that starts where the run ended extends it; bytes written elsewhere are stored
    // but do not count towards the capsule.
    if (offset == stats_.lastCapsuleBytes)
        stats_.lastCapsuleBytes += n;
    if (pending_ && stats_.lastCapsuleBytes >= sizeof(drel_sqe)) {
        drel_sqe sqe;
        std::memcpy(&sqe, bytes_.data(), sizeof sqe);
        size_t needed = sizeof sqe;
        if (drel_sqe_direction(sqe) & DREL_DIR_TO_DEVICE)
            needed += sqe.sgl_length;
        // With a 64-byte entry and 4096 bytes of data, a first write of 4096 bytes waits and a
        // second of 64 at offset 4096 completes the 4160. The cap at the response offset lets an
        // oversized length still get an answer, which is process()'s refusal.
        if (stats_.lastCapsuleBytes >= std::min(needed, responseOffset()))
            process();
    }
    return n;
}

size_t CapsuleChannel::read(uint64_t offset, std::span<uint8_t> out)
{
    std::lock_guard lock(mutex_);
    // Records the length asked for, before it is cut to the buffer.
    if (offset == responseOffset())
        stats_.lastResponseRead = out.size();
    if (offset >= bytes_.size())
        return 0;
    const size_t n = std::min<size_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
}

CapsuleChannel::Stats CapsuleChannel::stats() const
{
    std::lock_guard lock(mutex_);
    return stats_;
}

void CapsuleChannel::process()
{
    // Cleared first so that further writes in the same run do not answer the capsule again; only a
    // write at offset 0 arms it.
    pending_ = false;
    drel_sqe sqe;
    std::memcpy(&sqe, bytes_.data(), sizeof sqe);
    if (sqe.cdw2 != DREL_CAPSULE_MARK)
        return;  // not a capsule: nothing to answer
    stats_.capsules.push_back(sqe);

    const unsigned direction = drel_sqe_direction(sqe);
    const size_t length = sqe.sgl_length;
    const bool toDevice = direction & DREL_DIR_TO_DEVICE;
    const bool fromDevice = direction & DREL_DIR_FROM_DEVICE;
    // Each direction has to fit its own half beside its entry. The copies below and in respond()
    // depend on this check.
    const bool fits = (!toDevice || sizeof(drel_sqe) + length <= responseOffset()) &&
                      (!fromDevice || sizeof(drel_cqe) + length <= bytes_.size() - responseOffset());

    std::vector<uint8_t> data;
    if (fits && toDevice)
        data.assign(bytes_.begin() + sizeof(drel_sqe), bytes_.begin() + sizeof(drel_sqe) + length);
    else if (fits && fromDevice)
        data.assign(length, 0);

    drel_cqe cqe{};
    AdminReply reply;
    if (!fits)
        reply.status = kInvalidField;
    else if (sqe.opcode == DREL_OPC_FABRICS)
        reply = fabrics(sqe, cqe);
    else
        reply = admin(sqe, data);
    if (fits && fromDevice) {
        data.resize(length);
        respond(sqe, reply, cqe, data);
    } else {
        respond(sqe, reply, cqe, {});
    }
}

AdminReply CapsuleChannel::fabrics(const drel_sqe& sqe, drel_cqe& cqe)
{
    const uint8_t type = drel_sqe_fctype(sqe);
    if (type == DREL_FCTYPE_CONNECT) {
        const uint16_t format = static_cast<uint16_t>(sqe.cdw10 & 0xffff);
        if (format != 0 || drel_connect_qid(sqe) != 0 || drel_connect_sqsize(sqe) == 0)
            return {0, kConnectInvalidParameters};
        stats_.connected = true;
        stats_.cc = 0;
        csts_ = 0;
        sqhd_ = 0;
        // The queue size on the wire is zero-based: 31 means 32 entries. Refusing 0 above keeps
        // the depth at 2 or more.
        depth_ = drel_connect_sqsize(sqe) + 1u;
        return {kControllerId, 0};
    }
    if (type != DREL_FCTYPE_PROPERTY_GET && type != DREL_FCTYPE_PROPERTY_SET)
        return {0, kInvalidOpcode};
    if (!stats_.connected)
        return {0, kCommandSequenceError};

    const bool wide = drel_property_is_8_bytes(sqe);
    const uint32_t offset = drel_property_offset(sqe);
    if (type == DREL_FCTYPE_PROPERTY_GET) {
        if (wide && offset == DREL_PROP_CAP) {
            // CAP is the one 8-byte property served: its upper half travels in the completion's
            // second dword, which respond() keeps from this base entry.
            cqe.ioe_dw1 = static_cast<uint32_t>(kCap >> 32);
            return {static_cast<uint32_t>(kCap), 0};
        }
        if (!wide && offset == DREL_PROP_CC)
            return {stats_.cc, 0};
        if (!wide && offset == DREL_PROP_CSTS)
            return {csts_, 0};
        if (!wide && offset == DREL_PROP_VS)
            return {kVersion, 0};
        return {0, kInvalidField};
    }
    if (wide || offset != DREL_PROP_CC)
        return {0, kInvalidField};
    stats_.cc = static_cast<uint32_t>(drel_property_value(sqe));
    // State changes take effect at once, so the host's first poll of CSTS sees them. Enable
    // together with a shutdown request gives 1 | 8 = 9.
    csts_ = (stats_.cc & DREL_CC_EN) ? kCstsReady : 0;
    if (stats_.cc & kCcShutdownMask)
        csts_ |= kCstsShutdownComplete;
    return {0, 0};
}

AdminReply CapsuleChannel::admin(const drel_sqe& sqe, std::vector<uint8_t>& data)
{
    if (!stats_.connected || !(csts_ & kCstsReady))
        return {0, kCommandSequenceError};
    if (!handler_)
        return {0, kInvalidOpcode};
    // The handler runs with the mutex held, so it must not call read(), write() or stats() on this
    // channel.
    return handler_(sqe, std::span<uint8_t>(data));
}

void CapsuleChannel::respond(const drel_sqe& sqe, const AdminReply& reply, const drel_cqe& base,
                             std::span<const uint8_t> data)
{
    drel_cqe cqe = base;
    cqe.ioe_dw0 = reply.dw0;
    // The head wraps at the queue depth: with 32 entries, 31 is followed by 0. Before Connect the
    // depth is 1, which keeps the head at 0 and the modulo valid.
    sqhd_ = static_cast<uint16_t>((sqhd_ + 1) % depth_);
    cqe.ioe_sqhd = sqhd_;
    cqe.ioe_sqid = 0;
    cqe.ioe_cid = sqe.cid;
    cqe.ioe_status = reply.status;
    uint8_t* out = bytes_.data() + responseOffset();
    std::memcpy(out, &cqe, sizeof cqe);
    if (!data.empty())
        std::memcpy(out + sizeof cqe, data.data(), data.size());
}

}  // namespace sim::drel
