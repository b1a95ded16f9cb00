// "project": the projects the device holds (made by PROJECT), keyed by their id, each with
// one Kelvora entry per passkey redeemed on it; and for a container protected by a project
// passkey whose project the device does not hold (as a scenario seeds them), a project of its
// own, keyed by the container's project id or by a UUID derived from the container, with one
// Kelvora entry.
#include "sim/logpages/LogPageTable.h"

#include "sim/model/Guid.h"

#include "driver/wire.h"

namespace sim {

static PageJson buildProject(CommandContext& ctx)
{
    const Device& d = ctx.device;
    PageJson page = PageJson::object();
    int id = 0;
    for (const auto& [projid, project] : d.security.projects) {
        PageJson entry = {{"id", ++id}, {"flags", 0}};
        int idx = 0;
        for (const Passkey& key : project.passkeys) {
            entry["kv" + std::to_string(idx)] = {{"uid", key.uid}, {"kv_id", key.kvId}, {"passpubh", key.hash}, {"idx", idx}};
            ++idx;
        }
        page[projid] = entry;
    }
    for (const auto& n : d.namespaces) {
        if (n.pwd != 3)
            continue;
        const std::string projid = n.projid.empty() ? uuidFromSeed(n.nguid + "/project") : n.projid;
        if (page.contains(projid))
            continue;
        ++id;
        page[projid] = {
            {"id", id},
            {"flags", 0},
            {"kv0", {{"uid", "user-" + std::to_string(id)}, {"kv_id", guidFromSeed(n.nguid + "/kv")},
                     {"passpubh", uuidFromSeed(n.nguid + "/passkey")}, {"idx", 0}}}};
    }
    return page;
}

LogPageResult projectPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_PROJECT, offset, length, buildProject);
}

}  // namespace sim
