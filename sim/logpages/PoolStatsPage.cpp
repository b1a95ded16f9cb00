// 0xC9 "pool_stats": the pool's I/O counters. A busy device (ioActive) has done more I/O each time
// the page is read; an idle one reads the same counters again.
#include "sim/logpages/LogPageTable.h"

namespace sim {

static PageJson buildPoolStats(CommandContext& ctx)
{
    Device& d = ctx.device;
    if (d.ioActive) {
        d.io.reads += 256;
        d.io.writes += 128;
        d.io.flushes += 2;
    }
    const uint64_t r = d.io.reads, w = d.io.writes, f = d.io.flushes;
    const uint64_t ops = r + w + f;
    PageJson pool = {
        {"ios_reads", r},     {"ios_rbytes", r * 131072}, {"ios_writes", w}, {"ios_wbytes", w * 131072},
        {"ios_trims", 0},     {"ios_tbytes", 0},          {"ios_zeros", 0},  {"ios_zbytes", 0},
        {"ios_flushes", f},   {"ios_start", ops},         {"ios_done", ops}, {"ios_defers", 0},
        {"ios_errors", 0},    {"ios_retries", 0},         {"ios_misalign", 0}};
    // Size histogram of the operations: all of them 128 KiB here.
    for (int i = 0; i < 9; ++i)
        pool["ios_hg" + std::to_string(i)] = i == 5 ? ops : 0;
    return {{"pool", std::move(pool)}};
}

LogPageResult poolStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xC9, offset, length, buildPoolStats);
}

}  // namespace sim
