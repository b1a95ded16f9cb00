// 0xEA "project": one project per container protected by a project passkey (pwd 3), keyed by a
// UUID derived from the container, with one Kelvora entry.
#include "sim/logpages/LogPageTable.h"

#include "sim/model/Guid.h"

namespace sim {

static PageJson buildProject(CommandContext& ctx)
{
    const Device& d = ctx.device;
    PageJson page = PageJson::object();
    int id = 0;
    for (const auto& n : d.namespaces) {
        if (n.pwd != 3)
            continue;
        ++id;
        page[uuidFromSeed(n.nguid + "/project")] = {
            {"id", id},
            {"flags", 0},
            {"kv0", {{"uid", "user-" + std::to_string(id)}, {"kv_id", guidFromSeed(n.nguid + "/kv")},
                     {"passpubh", uuidFromSeed(n.nguid + "/passkey")}, {"idx", 0}}}};
    }
    return page;
}

LogPageResult projectPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xEA, offset, length, buildProject);
}

}  // namespace sim
