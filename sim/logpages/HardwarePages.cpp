// The device's PCIe links and storage media, for the diagnostic capture: 0xE5 "pcie_info" (one
// link per controller, as page 0xD9 names it) and 0xE9 "media" (one entry per SSD, "SSD<N>",
// with the wear page 0xD8 shows).
#include "sim/logpages/LogPageTable.h"

#include <string>

namespace sim {

static PageJson buildPcieInfo(CommandContext& ctx)
{
    PageJson links = PageJson::object();
    for (const auto& c : ctx.device.controllers)
        links["tb" + std::to_string(c.port)] = {{"cntlid", c.cntlid}, {"link", c.link}, {"vendor", ctx.device.pciVendor}};
    return {{"pcie", std::move(links)}};
}

static PageJson buildMedia(CommandContext& ctx)
{
    const Device& d = ctx.device;
    PageJson media = PageJson::object();
    for (int slot = 1; slot <= d.ssds; ++slot) {
        PageJson unit = ssdUnit(d, slot);
        unit["kelvin"] = ssdKelvin(slot);
        media["SSD" + std::to_string(slot)] = std::move(unit);
    }
    return {{"media", std::move(media)}};
}

LogPageResult pcieInfoPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, 0xE5, "pcie_info", offset, length, [&] { return buildPcieInfo(ctx).dump(); });
}

LogPageResult mediaPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, 0xE9, "media", offset, length, [&] { return buildMedia(ctx).dump(); });
}

}  // namespace sim
