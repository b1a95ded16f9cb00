// Selector 6: publishes an attached container's disk to the requesting host. A container with
// a password must have been authenticated by that host first.
#include "sim/commands/AdminTable.h"
#include "sim/commands/HostSide.h"

namespace sim {

CommandResult nsImport(CommandContext& ctx)
{
    Namespace* ns = ctx.device.ns(ctx.sqe.nsid);
    if (!ns)
        return {nvme::kInvalidNamespace, 0};
    const std::string& host = ctx.controller.hostid;
    if (!ns->attached.count(host))
        return {nvme::kNsNotAttached, 0};
    if (ns->pwd != 0 && !ns->unlocked.count(host))
        return {nvme::kAuthenticationRequired, 0};
    bool shown = ns->unpublished.erase(host) != 0;
    if (ctx.host && ctx.host->publish(*ns))
        shown = true;
    ctx.changed = shown;  // importing a published container changes nothing
    return {};
}

}  // namespace sim
