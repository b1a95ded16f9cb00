// 0xD0 "nsinfo": every container of the device, keyed by its GUID, as every host sees it.
#include "sim/logpages/LogPageTable.h"

namespace sim {

static nlohmann::json buildNsInfo(CommandContext& ctx)
{
    nlohmann::json page = nlohmann::json::object();
    const Device& d = ctx.device;
    for (const auto& n : d.namespaces) {
        uint64_t bs = d.blockSize(n);
        page[n.nguid] = {{"nsid", n.nsid}, {"name", n.name}, {"state", n.state}, {"blksize", bs},
                         {"lsize", n.blocks * bs}, {"lbaf", n.flbas}, {"pwd", n.pwd}, {"nguid", n.nguid},
                         {"attachment", n.attached}, {"ro", n.settings.writeProtected ? 1 : 0},
                         {"wb", n.settings.weakBinding ? 1 : 0}};
    }
    return page;
}

LogPageResult nsinfoPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xD0, offset, length, buildNsInfo);
}

}  // namespace sim
