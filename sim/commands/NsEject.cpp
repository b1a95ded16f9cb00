// Selector 9: ejects the container's disk from the requesting host; the namespace id and the
// disk name must name the same container.
#include "sim/commands/AdminTable.h"
#include "sim/commands/HostSide.h"
#include "sim/commands/RequestDocument.h"

namespace sim {

CommandResult nsEject(CommandContext& ctx)
{
    Namespace* ns = ctx.device.ns(ctx.sqe.nsid);
    if (!ns || !ctx.host)
        return {nvme::kInvalidNamespace, 0};
    std::string disk = requestText(ctx.in);
    if (disk.empty() || ctx.host->namespaceOfDisk(disk) != ns)
        return {nvme::kInvalidField, 0};
    ctx.host->eject(*ns);
    ctx.changed = true;
    return {};
}

}  // namespace sim
