// NSATDT: attach a container to, or detach it from, the controllers of a controller list
// (count word, then controller ids). A container is attached per host; an attached container
// gets its disk only when the host imports it.
#include "sim/commands/AdminTable.h"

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
