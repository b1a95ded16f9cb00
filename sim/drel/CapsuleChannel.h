// The device side of the hidden channel file: the file's bytes, and the controller that answers
// each command capsule written to the first half by leaving its response capsule at the start of
// the second half. The fabrics commands (Connect, Property Get and Set) are answered here; admin
// commands go to the handler once the host has connected and enabled the controller.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "sim/drel/AdminHandler.h"

namespace sim::drel {

class CapsuleChannel {
public:
    static constexpr uint16_t kControllerId = 1;
    static constexpr uint32_t kVersion = 0x00010400;  // NVMe 1.4

    // size: the channel file's size in bytes (command area the first half).
    explicit CapsuleChannel(size_t size, AdminHandler handler = {});

    size_t size() const { return bytes_.size(); }
    size_t responseOffset() const { return bytes_.size() / 2; }

    // File operations; a write past the end is cut there. Return the bytes moved.
    size_t write(uint64_t offset, std::span<const uint8_t> data);
    size_t read(uint64_t offset, std::span<uint8_t> out);

    // What the host has done, for tests and diagnostics.
    struct Stats {
        std::vector<drel_sqe> capsules;  // every capsule answered, in order
        size_t lastCapsuleBytes = 0;     // bytes of the last write run that began at offset 0
        size_t lastResponseRead = 0;     // length of the last read at the response offset
        uint32_t cc = 0;
        bool connected = false;
    };
    Stats stats() const;

private:
    void process();
    AdminReply fabrics(const drel_sqe& sqe, drel_cqe& cqe);
    AdminReply admin(const drel_sqe& sqe, std::vector<uint8_t>& data);
    void respond(const drel_sqe& sqe, const AdminReply& reply, const drel_cqe& base,
                 std::span<const uint8_t> data);

    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    AdminHandler handler_;
    bool pending_ = false;  // a capsule write began and is not complete yet
    uint16_t sqhd_ = 0;
    uint32_t depth_ = 1;  // entries of the admin queue, from Connect
    uint32_t csts_ = 0;
    Stats stats_;
};

}  // namespace sim::drel
