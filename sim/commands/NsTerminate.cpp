// Selector 7: the driver takes the container's disk away from the requesting host; the
// container stays attached and a later import brings it back. The request names the container
// by its GUID or its disk's BSD name; a container with no disk on the host has nothing to take
// away, which succeeds.
#include "sim/commands/AdminTable.h"
#include "sim/commands/HostSide.h"
#include "sim/commands/RequestDocument.h"

namespace sim {

CommandResult nsTerminate(CommandContext& ctx)
{
    if (!ctx.host)
        return {nvme::kInvalidNamespace, 0};
    const std::string named = requestText(ctx.in);
    Namespace* ns = namespaceNamed(ctx.device, *ctx.host, named);
    if (!ns)
        return {nvme::kInvalidNamespace, 0};
    if (ctx.host->diskOf(*ns).empty())
        return {};
    ctx.host->terminate(*ns);
    ns->unpublished.insert(ctx.controller.hostid);
    ctx.changed = true;
    return {};
}

}  // namespace sim
