/*
 * Draws distinct flash addresses, sorts them, then adds media flags to each and writes the 8-byte
 * entries.
 */
#include <algorithm>
#include <cstring>

#include "driver/nvme_log_records.h"
#include "driver/pa.h"
#include "sim/pages/pages.h"
#include "sim/pages/rng.h"

namespace sim::pages {

size_t fillFaultTable(std::span<uint8_t> out, unsigned count, uint64_t seed)
{
    std::memset(out.data(), 0, out.size());
    detail::Rng rng(seed);
    size_t n = std::min<size_t>(count, out.size() / 8);
    std::vector<uint64_t> pas;
    // A repeated address is drawn again, so the loop runs until n distinct ones exist; n must not
    // exceed the number of combinations the ranges below allow.
    while (pas.size() < n) {
        uint64_t pa = 0;
        pa_set(&pa, PA_CHANNEL, rng.below(8));
        pa_set(&pa, PA_CE, rng.below(4));
        pa_set(&pa, PA_LUN, rng.below(2));
        pa_set(&pa, PA_PLANE, rng.below(2));
        pa_set(&pa, PA_BLOCK, 1 + rng.below(2047));  // never all zero: that would end the table
        pa_set(&pa, PA_PAGE, rng.below(1024));
        if (std::find(pas.begin(), pas.end(), pa) == pas.end())
            pas.push_back(pa);
    }
    // Sorted before the flags go in, so they play no part in the order.
    std::sort(pas.begin(), pas.end());
    // Factory bad block, uncorrectable read, corrected read; sometimes end of life as well.
    static const uint16_t kFlags[] = {0x0001, 0x0010, 0x0100};
    for (size_t i = 0; i < n; ++i) {
        // The flags share the word with the address, which must leave bits 0, 1, 4 and 8 clear;
        // 0x0010 with 0x0002 adds 0x0012.
        uint64_t entry = pas[i] | kFlags[rng.below(3)] | (rng.below(4) == 0 ? 0x0002 : 0);
        std::memcpy(out.data() + i * 8, &entry, 8);
    }
    return n * 8;
}

}  // namespace sim::pages
