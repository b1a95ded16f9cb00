// PROJECT: CDW10 0 creates a project of the provisioned organisation with its authorisation key
// (kept as a salted hash); the project stays locked until a passkey unlocks it. CDW10 1 deletes
// a project that no container uses any more.
#include "sim/commands/P256.h"
#include "sim/commands/RequestDocument.h"
#include "sim/commands/SecureCommands.h"

namespace sim {

namespace {

constexpr uint32_t kCreate = 0, kDelete = 1;

// Adds a project in the locked state. Until projectUnlock removes the id from lockedProjects, the
// namespace create command refuses containers for it.
CommandResult create(CommandContext& ctx, const nlohmann::ordered_json& doc)
{
    std::string projid = documentText(doc, "projid");
    std::string authkey = documentText(doc, "authkey");
    DeviceSecurity& s = ctx.device.security;
    CommandResult r{};
    // projectUnlock later uses the 16 bytes of this id as the signed challenge, so an id that does
    // not parse could not be unlocked.
    if (!uuidBytes(projid))
        r = refuse(nvme::kInvalidField, "project create", "the project id is not a UUID");
    else if (authkey.empty())
        r = refuse(nvme::kInvalidField, "project create", "no authorisation key");
    else if (!s.org)
        r = refuse(nvme::kMissingKeyData, "project create", "the device is not provisioned");
    else if (s.project(projid))
        r = refuse(nvme::kInvalidField, "project create", "the project exists");
    // The checks collect into r instead of returning at once, so that a refusal also wipes the
    // local key text.
    if (r.status) {
        wipe(authkey);
        return r;
    }
    Project p;
    p.projid = projid;
    p.authkey.set(authkey);
    wipe(authkey);
    s.projects[projid] = std::move(p);
    ctx.device.lockedProjects.insert(projid);
    ctx.changed = true;
    secureLog().info("project created: " + projid);
    return {};
}

CommandResult remove(CommandContext& ctx, const nlohmann::ordered_json& doc)
{
    DeviceSecurity& s = ctx.device.security;
    Project* p = s.project(documentText(doc, "projid"));
    if (!p)
        return refuse(nvme::kInvalidField, "project delete", "no such project");
    // Both ids go through the same lookup and the resulting pointers are compared, so the match
    // follows the lookup's rules rather than the spelling in the container. Containers without a
    // project are skipped.
    for (const auto& ns : ctx.device.namespaces)
        if (!ns.projid.empty() && s.project(ns.projid) == p)
            return refuse(nvme::kOperationDenied, "project delete", "a container still belongs to the project");
    // Copied because p points into the entry erased below, and the log line still needs the id.
    std::string id = p->projid;
    ctx.device.lockedProjects.erase(id);
    s.projects.erase(id);
    ctx.changed = true;
    secureLog().info("project deleted: " + id);
    return {};
}

}  // namespace

CommandResult project(CommandContext& ctx)
{
    // first() requires a count within the span, so the length is checked before the cut. The
    // counted bytes must include the terminating NUL, or requestDocument finds no document; a
    // length of 0 is refused that way.
    if (ctx.sqe.cdw11 > ctx.in.size())
        return refuse(nvme::kInvalidField, "project", "data length beyond the data");
    auto doc = requestDocument(ctx.in.first(ctx.sqe.cdw11));
    if (!doc || !doc->contains("projid"))
        return refuse(nvme::kInvalidField, "project", "no project document");
    switch (ctx.sqe.cdw10) {
    case kCreate: return create(ctx, *doc);
    case kDelete: return remove(ctx, *doc);
    default: return refuse(nvme::kInvalidField, "project", "unknown sub-operation");
    }
}

}  // namespace sim
