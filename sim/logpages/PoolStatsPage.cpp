// "pool_stats": the pool's I/O counters as the device's clock has moved them (Device::ioMode);
// a read changes nothing, so every reader between two moves sees the same counters.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

namespace sim {

static PageJson buildPoolStats(CommandContext& ctx)
{
    const Device& d = ctx.device;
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
    return jsonPiece(ctx, DRIVER_LID_POOL_STATS, offset, length, buildPoolStats);
}

}  // namespace sim
