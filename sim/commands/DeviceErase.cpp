// ERASE: after the device password (or none when the device has none) every container and
// project, the organisation key, the password and the device's name go, and the device is as it
// left the factory.
// CDW10 0 and 1 erase alike (the stand-in keeps no media to overwrite); other values are refused.
// The hosts hear of the pool close (DRIVER_AER_POOL_CLOSE) before the containers go.
#include "sim/commands/RequestDocument.h"
#include "sim/commands/SecureCommands.h"

#include <algorithm>
#include <map>

namespace sim {

CommandResult eraseDevice(CommandContext& ctx)
{
    if (ctx.sqe.cdw10 > 1)
        return refuse(nvme::kInvalidField, "erase", "unknown erase mode");
    auto doc = requestDocument(ctx.in);
    if (!doc || !doc->contains("current_password"))
        return refuse(nvme::kInvalidField, "erase", "no password document");
    std::string password = documentText(*doc, "current_password");
    bool ok = ctx.device.password.matchesOrNone(password);
    wipe(password);
    if (!ok)
        return refuse(nvme::kIncorrectPassword, "erase", "the password does not match");
    Device& d = ctx.device;
    // An erased portable forgets the phone its tracker was paired with.
    d.ble.pair = false;
    d.ble.discoverableUntil.reset();
    // Every connected host hears that the pool closes (once, on its first controller) before
    // the containers leave its registry.
    std::map<std::string, uint16_t> firstController;
    for (const Controller& c : d.controllers)
        if (auto [it, added] = firstController.emplace(c.hostid, c.cntlid); !added)
            it->second = std::min(it->second, c.cntlid);
    for (const auto& [host, cntlid] : firstController)
        d.jobs.postBeforeChange(cntlid, DRIVER_AER_POOL_CLOSE, 0);
    d.namespaces.clear();
    d.lockedProjects.clear();
    d.security = {};
    d.password.set("");
    d.name.clear();
    // Not set up, as from the factory.
    d.settings.mode = -1;
    ctx.changed = true;
    secureLog().info("device erased: " + d.fguid);
    return {};
}

}  // namespace sim
