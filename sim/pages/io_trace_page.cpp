/*
 * Fills a buffer with fixed-size trace records whose times rise by 2,000 to 21,999 ns. About one
 * in ten is an admin command on queue 0; the rest are I/O commands on queues 1 to 3. Status is
 * drawn last, separately from the command.
 */
#include <cstring>

#include "driver/nvme_log_records.h"
#include "sim/pages/pages.h"
#include "sim/pages/rng.h"

namespace sim::pages {

size_t fillIoTrace(std::span<uint8_t> out, unsigned count, uint64_t seed, uint64_t startHrtime)
{
    std::memset(out.data(), 0, out.size());
    detail::Rng rng(seed);
    size_t n = std::min<size_t>(count, out.size() / sizeof(nvme_trace_record));
    // A start of 0 becomes 1, so the first record never carries a zero time.
    uint64_t t = startHrtime ? startHrtime : 1;
    for (size_t i = 0; i < n; ++i) {
        nvme_trace_record r{};
        r.ior_hrtime = t;
        t += 2000 + rng.below(20000);
        r.ior_pid = uint16_t(rng.below(2));
        bool admin = rng.below(10) == 0;
        r.ior_qid = admin ? 0 : uint16_t(1 + rng.below(3));
        // Wraps to 0 after 4095, so ids repeat in long traces.
        r.ior_cid = uint16_t(i & 0xFFF);
        if (admin) {
            static const uint8_t kAdminOps[] = {0x02, 0x06, 0x0A};  // GET_LOG_PG, IDENTIFY, GETF
            r.ior_opc = kAdminOps[rng.below(3)];
            r.ior_nsid = 0;
            r.ior_cdw[0] = uint32_t(rng.below(0x100));
        } else {
            static const uint8_t kIoOps[] = {0x02, 0x02, 0x02, 0x01, 0x01, 0x00};  // mostly READ and WRITE, some FLUSH
            r.ior_opc = kIoOps[rng.below(6)];
            r.ior_nsid = uint32_t(1 + rng.below(4));
            if (r.ior_opc != 0x00) {  // a flush carries no range
                uint64_t slba = rng.below(uint64_t(1) << 34);
                // The 34-bit start LBA is split low word first: 0x200000010 gives 0x10 and 2.
                r.ior_cdw[0] = uint32_t(slba);
                r.ior_cdw[1] = uint32_t(slba >> 32);
                r.ior_cdw[2] = uint32_t(rng.below(256));
            }
        }
        if (rng.below(50) == 0)  // now and then an unrecovered read
            r.ior_status = uint16_t(2 << 12 | 0x81 << 4);
        // ORed in to keep a status set above: 0x2810 becomes 0xA810.
        if (rng.below(8) == 0)
            r.ior_status |= 0x8000;
        std::memcpy(out.data() + i * sizeof r, &r, sizeof r);
    }
    return n * sizeof(nvme_trace_record);
}

}  // namespace sim::pages
