// HANDOFF: sub-operation in CDW11 bits 0-7, the namespace id (start) or job id (CDW10), the
// document as data of CDW12 bytes (JSON, NUL-terminated, zero-padded).
#include "sim/commands/AdminTable.h"
#include "sim/commands/RequestDocument.h"

namespace sim {

CommandResult handoff(CommandContext& ctx)
{
    uint8_t subop = ctx.sqe.cdw11 & 0xFF;
    if (ctx.sqe.cdw11 >> 8 || ctx.sqe.cdw12 != ctx.in.size())
        return {nvme::kInvalidField, 0};
    auto doc = requestDocument(ctx.in);
    if (!doc)
        return {nvme::kInvalidField, 0};
    uint32_t id = subop == 0 ? ctx.sqe.nsid : ctx.sqe.cdw10;
    if (subop == 0 && ctx.sqe.cdw10 != 0)
        return {nvme::kInvalidField, 0};
    uint32_t cdw0 = 0;
    uint16_t st = ctx.device.jobs.handoff(ctx.device, ctx.controller, subop, id, *doc, &cdw0);
    if (st == nvme::kSuccess)
        ctx.changed = true;
    return {st, cdw0};
}

}  // namespace sim
