// NSATDT: attach a container to, or detach it from, the controllers of a controller list
// (count word, then controller ids). A container is attached per host; an attached container
// gets its disk only when the host imports it. A writable container another connected host holds
// is that host's: an attach is refused (namespace is private) until it is detached there, which a
// forced attach does first. A write-protected one may be attached to several hosts (a share).
#include "sim/commands/AdminTable.h"

#include <algorithm>
#include <string>
#include <vector>

namespace sim {

namespace {
uint16_t word(std::span<const uint8_t> in, size_t i)
{
    return static_cast<uint16_t>(in[i * 2] | in[i * 2 + 1] << 8);
}
}  // namespace

CommandResult nsAttachment(CommandContext& ctx)
{
    Namespace* ns = ctx.device.ns(ctx.sqe.nsid);
    if (!ns)
        return {nvme::kInvalidNamespace, 0};
    uint32_t sel = ctx.sqe.cdw10 & NVME_SEL_MASK;
    if ((sel != NVME_NSATDT_ATTACH && sel != NVME_NSATDT_DETACH) || ctx.in.size() < 2)
        return {nvme::kInvalidField, 0};
    size_t count = word(ctx.in, 0);
    // A list without entries is a well-formed list: detaching it from nobody changes nothing (a
    // forced attach detaches the holders it read, and a container may have none).
    if (count == 0 && sel == NVME_NSATDT_DETACH)
        return {};
    if (count == 0 || (count + 1) * 2 > ctx.in.size())
        return {nvme::kInvalidControllerList, 0};
    std::vector<const Controller*> targets;
    for (size_t i = 1; i <= count; ++i) {
        const Controller* c = ctx.device.controller(word(ctx.in, i));
        if (!c)
            return {nvme::kInvalidControllerList, 0};
        targets.push_back(c);
    }
    for (const Controller* c : targets) {
        bool attached = ns->attached.count(c->hostid) != 0;
        if (sel == NVME_NSATDT_ATTACH && attached)
            return {nvme::kNsAlreadyAttached, 0};
        if (sel == NVME_NSATDT_DETACH && !attached)
            return {nvme::kNsNotAttached, 0};
    }
    // Held through a controller of another host: that host's until it lets go. A host with no
    // controller here (gone from the device) holds it through nothing the device can reach.
    auto connected = [&](const std::string& host) {
        return std::any_of(ctx.device.controllers.begin(), ctx.device.controllers.end(),
                           [&](const Controller& c) { return c.hostid == host; });
    };
    if (sel == NVME_NSATDT_ATTACH && !ns->settings.writeProtected)
        for (const std::string& holder : ns->attached)
            if (connected(holder) &&
                std::none_of(targets.begin(), targets.end(), [&](const Controller* c) { return c->hostid == holder; }))
                return {nvme::kNsIsPrivate, 0};
    for (const Controller* c : targets) {
        if (sel == NVME_NSATDT_ATTACH) {
            ns->attached.insert(c->hostid);
            ns->unpublished.insert(c->hostid);
        } else {
            ns->attached.erase(c->hostid);
            ns->unpublished.erase(c->hostid);
            ns->unlocked.erase(c->hostid);
        }
    }
    ctx.changed = true;
    return {};
}

}  // namespace sim
