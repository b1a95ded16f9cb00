// The device's PCIe links and storage media, for the diagnostic capture: "pcie_info" (one
// link per controller, as page "ctlr_port_info" names it) and "media" (one entry per SSD, "SSD<N>",
// with the wear page "host_port_info" shows).
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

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
    return textPiece(ctx, DRIVER_LID_PCIE_INFO, offset, length, [&] { return buildPcieInfo(ctx).dump(); });
}

LogPageResult mediaPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_MEDIA, offset, length, [&] { return buildMedia(ctx).dump(); });
}

}  // namespace sim
