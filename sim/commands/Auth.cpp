// AUTH (0xE7) carries two families: the device password on namespace 0, and a container's
// password change, key backup and key restore on the container's namespace.
#include "sim/commands/AdminTable.h"

namespace sim {

CommandResult auth(CommandContext& ctx)
{
    return ctx.sqe.nsid == 0 ? devicePasswordAuth(ctx) : containerAuth(ctx);
}

}  // namespace sim
