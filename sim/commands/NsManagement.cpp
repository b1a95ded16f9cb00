// NSMGMT: create a container from the namespace data structure and its JSON create document
// (bytes 384-4095), or delete one. The create answers with the new namespace id in dword 0.
#include "sim/commands/AdminTable.h"
#include "platform/oslog/Immortal.h"
#include "sim/commands/RequestDocument.h"
#include "sim/model/Guid.h"

#include "platform/oslog/OSLog.h"

#include <chrono>
#include <cstring>
#include <fmt/format.h>

namespace sim {

namespace {


const platform::oslog::Log& log()
{
    static const platform::oslog::Immortal<platform::oslog::Log> l("com.quiven.sim", "device", "quiven-sim");
    return *l;
}

CommandResult create(CommandContext& ctx)
{
    if (ctx.in.size() < sizeof(nvme_identify_ns))
        return {nvme::kInvalidField, 0};
    nvme_identify_ns id;
    std::memcpy(&id, ctx.in.data(), sizeof id);
    auto doc = requestDocument({ctx.in.data() + NVME_ID_NS_VENDOR, sizeof id - NVME_ID_NS_VENDOR});
    if (!doc)
        return {nvme::kInvalidField, 0};
    std::string keys;
    for (auto it = doc->begin(); it != doc->end(); ++it)
        keys += (keys.empty() ? "" : ",") + it.key();
    // The order of the keys is part of the document's form; the values (a password) are not logged.
    log().info("NSMGMT create keys: " + keys);

    Device& dev = ctx.device;
    uint8_t lbaf = id.flbas & NVME_NS_FLBAS_FORMAT_MASK;
    if (lbaf >= dev.lbaFormats.size() || dev.lbaFormats[lbaf].lbads >= 64)
        return {nvme::kInvalidFormat, 0};
    if (id.nsze == 0 || id.ncap != id.nsze)
        return {nvme::kInvalidField, 0};
    int64_t state = doc->value("password_state", int64_t{-1});
    std::string password = documentText(*doc, "password");
    std::string projid = documentText(*doc, "projid");
    CommandResult refused{};
    if (state < 0 || state > 3 || (state == 1 && password.empty()))
        refused = {nvme::kInvalidField, 0};
    else if (!projid.empty() && dev.lockedProjects.count(projid))
        refused = {nvme::kProjectLocked, 0};
    // A container that inherits the device password is made only with it (the empty text for a
    // device without one): the host authenticates the new container with the same text next, and
    // a refusal then would leave it behind.
    else if (state == 2 && !dev.password.matchesOrNone(password))
        refused = {nvme::kIncorrectPassword, 0};
    // Nor is a passkey container made for a project the device does not know: nothing could open it.
    else if (state == 3 && !dev.security.projects.count(projid))
        refused = {nvme::kInvalidField, 0};
    // The pool takes at most `nn` containers; a size counts against the free space in whole
    // blocks of its format (the space page's `lfmax`), parity already set aside.
    const uint64_t bs = uint64_t{1} << dev.lbaFormats[lbaf].lbads;
    uint64_t bytes = id.nsze << dev.lbaFormats[lbaf].lbads;
    if (!refused.status && int64_t(dev.namespaces.size()) >= dev.maxContainers)
        refused = {nvme::kNsUnavailable, 0};
    else if (!refused.status && (id.nsze >> (64 - dev.lbaFormats[lbaf].lbads) || bytes > dev.space().free / bs * bs))
        refused = {nvme::kNsInsufficientCapacity, 0};
    if (refused.status) {
        wipe(password);
        return refused;
    }

    Namespace ns;
    ns.nsid = 1;
    for (const auto& n : dev.namespaces)
        ns.nsid = std::max(ns.nsid, n.nsid + 1);
    auto now = std::chrono::system_clock::now().time_since_epoch();
    ns.nguid = guidFromSeed(fmt::format("{}/ns/{}/{}", dev.fguid, ns.nsid, now.count()));
    ns.name = documentText(*doc, "name");
    ns.blocks = id.nsze;
    ns.flbas = lbaf;
    ns.pwd = static_cast<int>(state);
    ns.projid = projid;
    ns.ctime = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    if (state == 1)
        ns.secret.set(password);
    wipe(password);
    uint32_t nsid = ns.nsid;
    dev.namespaces.push_back(std::move(ns));
    ctx.changed = true;
    return {nvme::kSuccess, nsid};
}

CommandResult remove(CommandContext& ctx)
{
    Device& dev = ctx.device;
    if (!std::erase_if(dev.namespaces, [&](const Namespace& n) { return n.nsid == ctx.sqe.nsid; }))
        return {nvme::kInvalidNamespace, 0};
    ctx.changed = true;
    return {};
}

}  // namespace

CommandResult nsManagement(CommandContext& ctx)
{
    switch (ctx.sqe.cdw10 & NVME_SEL_MASK) {
    case NVME_NSMGMT_CREATE: return create(ctx);
    case NVME_NSMGMT_DELETE: return remove(ctx);
    default: return {nvme::kInvalidField, 0};
    }
}

}  // namespace sim
