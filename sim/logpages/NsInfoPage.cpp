// "nsinfo": every container of the device, keyed by its GUID, as every host sees it.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

namespace sim {

// Writes one entry per container under its nguid; a device without containers gives an empty
// object.
static PageJson buildNsInfo(CommandContext& ctx)
{
    PageJson page = PageJson::object();
    const Device& d = ctx.device;
    for (const auto& n : d.namespaces) {
        uint64_t bs = d.blockSize(n);
        // In bytes: 1000 blocks of 4096 give 4096000. The same figure serves as lsize, asize and
        // psize.
        uint64_t size = n.blocks * bs;
        // The controllers of every host that has the container attached.
        std::vector<uint16_t> cntlids;
        // Attachment is held by host id, so a host connected through two controllers adds both
        // cntlids, and a container attached to no host gets an empty list.
        for (const auto& c : d.controllers)
            if (n.attached.count(c.hostid))
                cntlids.push_back(c.cntlid);
        std::string created = pageDate(n.ctime);
        page[n.nguid] = {{"nsid", n.nsid},        {"name", n.name},     {"state", n.state},
                         {"hidden", n.hidden},      {"ro", n.settings.writeProtected ? 1 : 0},            {"align", bs},
                         {"blksize", bs},         {"lsize", size},      {"asize", size},
                         {"psize", size},         {"lbaf", n.flbas},    {"pwd", n.pwd},
                         {"wb", n.settings.weakBinding ? 1 : 0},         {"ctime", created},   {"mtime", created},
                         {"nguid", n.nguid},      {"attachment", n.attached}, {"attached", cntlids}};
        // Has to follow the assignment above, which replaces the whole entry. Without a project
        // the key is left out.
        if (!n.projid.empty())
            page[n.nguid]["project"] = n.projid;
    }
    return page;
}

LogPageResult nsinfoPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_NSINFO, offset, length, buildNsInfo);
}

}  // namespace sim
