// Selector 9: ejects the container's disk from the requesting host; the namespace id and the
// text (the container's GUID or its disk's BSD name) must name the same container. A container
// with no disk on the host has nothing to eject, which succeeds.
#include "sim/commands/AdminTable.h"
#include "sim/commands/HostSide.h"
#include "sim/commands/RequestDocument.h"

namespace sim {

CommandResult nsEject(CommandContext& ctx)
{
    Namespace* ns = ctx.device.ns(ctx.sqe.nsid);
    if (!ns || !ctx.host)
        return {nvme::kInvalidNamespace, 0};
    if (namespaceNamed(ctx.device, *ctx.host, requestText(ctx.in)) != ns)
        return {nvme::kInvalidField, 0};
    if (ctx.host->diskOf(*ns).empty())
        return {};
    ctx.host->eject(*ns);
    ctx.changed = true;
    return {};
}

}  // namespace sim
