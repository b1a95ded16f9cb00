// POOL: CDW12 the event code. 5 erases the SSDs that are outside the pool; 8 announces a
// device erase. Other codes are refused.
#include "sim/commands/AdminTable.h"

namespace sim {

CommandResult poolEvent(CommandContext& ctx)
{
    if (ctx.sqe.cdw10 != 0 || ctx.sqe.cdw11 != 0xFFFFFFFF)
        return {nvme::kInvalidField, 0};
    MaintenanceState& m = ctx.device.maintenance;
    switch (ctx.sqe.cdw12) {
    case 5:
        m.orphanedSsds.clear();
        break;
    case 8:
        m.eraseAnnounced = true;
        break;
    default:
        return {nvme::kInvalidField, 0};
    }
    ctx.changed = true;
    return {};
}

}  // namespace sim
