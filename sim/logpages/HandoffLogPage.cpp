// 0xF0-0xFF: the job log of a hand-over ({arg, src, dst, fsm, job, log}), on the page its job
// record names. A page no hand-over uses is refused like an unknown page.
#include "sim/logpages/LogPageTable.h"

namespace sim {

static PageJson buildHandoffLog(CommandContext& ctx)
{
    return ctx.device.jobs.handoffLog(static_cast<uint8_t>(ctx.sqe.cdw10 & 0xFF));
}

LogPageResult handoffLogPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    auto lid = static_cast<uint8_t>(ctx.sqe.cdw10 & 0xFF);
    if (offset == 0 && ctx.device.jobs.handoffLog(lid).is_null())
        return {nvme::kInvalidLogPage, {}};
    return jsonPiece(ctx, lid, offset, length, buildHandoffLog);
}

}  // namespace sim
