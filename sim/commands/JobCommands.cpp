// JOB_EXEC (the job text in a page, CDW10 its length with the terminator) and JOB_KILL (job id
// in CDW10, mode in CDW12).
#include "sim/commands/AdminTable.h"
#include "sim/commands/RequestDocument.h"

namespace sim {

CommandResult jobExec(CommandContext& ctx)
{
    uint32_t len = ctx.sqe.cdw10;
    if (len == 0 || len > ctx.in.size() || ctx.in[len - 1] != 0)
        return {nvme::kInvalidField, 0};
    std::string text = requestText(ctx.in.first(len));
    if (text.size() + 1 != len)
        return {nvme::kInvalidField, 0};
    uint32_t jobid = 0;
    uint16_t st = ctx.device.jobs.exec(ctx.device, text, &jobid);
    return {st, st == nvme::kSuccess ? jobid : 0};
}

CommandResult jobKill(CommandContext& ctx)
{
    uint16_t st = ctx.device.jobs.kill(ctx.device, ctx.sqe.cdw10, ctx.sqe.cdw12);
    if (st == nvme::kSuccess)
        ctx.changed = true;  // a stopped hand-over may give a container back
    return {st, 0};
}

}  // namespace sim
