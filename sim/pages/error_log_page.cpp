/*
 * Fills a buffer with fixed-size error entries, each drawn from a table of I/O or admin failures.
 * The choice between the two decides the queue, the parameter location and whether a namespace and
 * LBA are set; admin entries leave both zero.
 */
#include <cstring>

#include "driver/nvme_log_records.h"
#include "sim/pages/pages.h"
#include "sim/pages/rng.h"

namespace sim::pages {

namespace {

struct Failure {
    uint8_t opcode;
    uint8_t sct;
    uint8_t sc;
};

// I/O: unrecovered read, write fault, LBA out of range; admin: invalid log page, invalid field.
constexpr Failure kIo[] = {{0x02, 2, 0x81}, {0x01, 2, 0x80}, {0x02, 0, 0x80}};
constexpr Failure kAdmin[] = {{0x02, 1, 0x09}, {0x06, 0, 0x02}};

}  // namespace

size_t fillErrorLog(std::span<uint8_t> out, unsigned count, uint64_t seed, const std::vector<NamespaceExtent>* namespaces)
{
    std::memset(out.data(), 0, out.size());
    detail::Rng rng(seed);
    size_t n = std::min<size_t>(count, out.size() / sizeof(nvme_error_log_entry));
    for (size_t i = 0; i < n; ++i) {
        nvme_error_log_entry e{};
        // Counts down from the requested count even when fewer fit: 5 requested with room for 3
        // gives 5, 4, 3.
        e.error_count = count - i;
        bool io = rng.below(4) != 0 && (!namespaces || !namespaces->empty());
        const Failure& f = io ? kIo[rng.below(3)] : kAdmin[rng.below(2)];
        e.sqid = io ? uint16_t(1 + rng.below(3)) : 0;
        e.cid = uint16_t(rng.below(0x400));
        // Bit 0 stays clear: sct 2 with sc 0x81 gives 0x400 | 0x102 = 0x502.
        e.status = uint16_t(f.sct << 9 | f.sc << 1);
        // Admin errors point at a byte from 40 to 47 and a bit in it: byte 42, bit 3 gives 0x032A.
        e.param_loc = io ? 0xFFFF : uint16_t((40 + rng.below(8)) | rng.below(8) << 8);
        if (io && !namespaces) {
            e.lba = rng.below(uint64_t(1) << 32);
            e.nsid = uint32_t(1 + rng.below(4));
        } else if (io) {
            const NamespaceExtent& ns = (*namespaces)[rng.below(namespaces->size())];
            e.lba = ns.blocks ? rng.below(ns.blocks) : 0;
            e.nsid = ns.nsid;
        }
        e.opcode = f.opcode;
        std::memcpy(out.data() + i * sizeof e, &e, sizeof e);
    }
    return n * sizeof(nvme_error_log_entry);
}

}  // namespace sim::pages
