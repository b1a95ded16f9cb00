// Selector 10, device control: code 4 shuts the device down. It completes the request, then the
// device is gone from every host's registry until it is plugged in again.
#include "sim/commands/AdminTable.h"

namespace sim {

namespace {
constexpr uint32_t kShutdown = 4;
}  // namespace

CommandResult deviceControl(CommandContext& ctx)
{
    if (ctx.sqe.cdw10 != kShutdown)
        return {nvme::kInvalidField, 0};
    ctx.device.plugged = false;
    ctx.device.powerCycle();
    ctx.changed = true;
    return {};
}

}  // namespace sim
