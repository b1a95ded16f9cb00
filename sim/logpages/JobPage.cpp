// "job": every job the device knows, running or finished, under its id.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

namespace sim {

static PageJson buildJobs(CommandContext& ctx)
{
    return ctx.device.jobs.page();
}

LogPageResult jobPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_JOB, offset, length, buildJobs);
}

}  // namespace sim
