// Selector 7: the driver takes the container's disk (named by its BSD name) away from the
// requesting host; the container stays attached and a later import brings it back.
#include "sim/commands/AdminTable.h"
#include "sim/commands/HostSide.h"
#include "sim/commands/RequestDocument.h"

namespace sim {

CommandResult nsTerminate(CommandContext& ctx)
{
    Namespace* ns = ctx.host ? ctx.host->namespaceOfDisk(requestText(ctx.in)) : nullptr;
    if (!ns)
        return {nvme::kInvalidNamespace, 0};
    ctx.host->terminate(*ns);
    ns->unpublished.insert(ctx.controller.hostid);
    ctx.changed = true;
    return {};
}

}  // namespace sim
