// Selector 5: the password document unlocks a container for the requesting host. The
// container's own password is checked, or the device password when "is_device" is true; a
// container of a locked project is refused.
#include "sim/commands/AdminTable.h"
#include "sim/commands/ContainerPassword.h"
#include "sim/commands/RequestDocument.h"

namespace sim {

CommandResult nsAuthenticate(CommandContext& ctx)
{
    Namespace* ns = ctx.device.ns(ctx.sqe.nsid);
    if (!ns)
        return {nvme::kInvalidNamespace, 0};
    auto doc = requestDocument(ctx.in);
    if (!doc || !doc->contains("current_password"))
        return {nvme::kInvalidField, 0};
    if (!ns->projid.empty() && ctx.device.lockedProjects.count(ns->projid))
        return {nvme::kProjectLocked, 0};
    std::string password = documentText(*doc, "current_password");
    bool isDevice = doc->value("is_device", false);
    bool ok = containerAccepts(ctx.device, *ns, password, isDevice);
    wipe(password);
    if (!ok)
        return {nvme::kIncorrectPassword, 0};
    ns->unlocked.insert(ctx.controller.hostid);
    return {};
}

}  // namespace sim
