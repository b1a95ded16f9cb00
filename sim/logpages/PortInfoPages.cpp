// "host_port_info": the SSD slots, with part and serial numbers and SMART counters.
// "ctlr_port_info": the Thunderbolt ports, with the host connected to each.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

#include <fmt/format.h>

namespace sim {

// The SSD part number, ending in its capacity: 8 TB SSDs in the desktop, one SSD of the whole
// capacity in the portable.
static std::string ssdPartNumber(const Device& d)
{
    const uint64_t tb = d.ssds > 0 ? d.capacity / uint64_t(d.ssds) / 1'000'000'000'000 : 0;
    return fmt::format("QS-G4-{}T", tb);
}

static int64_t ssdWear(const Device& d, int s)
{
    return size_t(s) <= d.ssdWear.size() ? d.ssdWear[size_t(s) - 1] : 1 + s % 4;
}

static PageJson buildHostPorts(CommandContext& ctx)
{
    const Device& d = ctx.device;
    PageJson page = PageJson::object();
    // Keyed and named as the FRU page names the SSDs; the portable's one SSD sits in slot 0.
    for (int s = 1; s <= d.ssds; ++s) {
        const std::string name = "SSD" + std::to_string(s);
        page[name] = {
            {"cntlid", 0}, {"name", name}, {"path", fmt::format("pcie/{}", s)},
            {"slot", isPortable(d) ? 0 : s}, {"loop", false}, {"aer", true}, {"state", "PS_QRUN"}, {"qrun", 1},
            {"link", "PCIeGen4 x4"}, {"pn", ssdPartNumber(d)}, {"sn", fmt::format("{}-S{:02d}", d.serial, s)},
            {"sm_crit", 0}, {"sm_spare", 100}, {"sm_spthresh", 10}, {"sm_used", ssdWear(d, s)},
            {"sm_reads", 100'000 + s}, {"sm_rbytes", 50'000'000 + s}, {"sm_writes", 80'000 + s},
            {"sm_wbytes", 40'000'000 + s}, {"sm_mbytes", 41'000'000 + s}, {"sm_pc", 40}, {"sm_poh", 1200},
            {"sm_us", 1}, {"sm_mdie", 0}, {"sm_wctt", 0}, {"sm_cctt", 0}};
    }
    return page;
}

static PageJson buildCtlrPorts(CommandContext& ctx)
{
    const Device& d = ctx.device;
    PageJson page = PageJson::object();
    for (int p = 1; p <= d.ports; ++p) {
        const Controller* ctl = nullptr;
        for (const auto& c : d.controllers)
            if (c.port == p) {
                ctl = &c;
                break;
            }
        // In the order of the page's record; a port without a host has no controller and link.
        PageJson port = PageJson::object();
        if (ctl)
            port["cntlid"] = ctl->cntlid;
        port["name"] = "tb" + std::to_string(p);
        port["path"] = fmt::format("tbt/{}", p);
        port["slot"] = p;
        port["loop"] = ctl ? ctl->loop : false;
        if (ctl) {
            const Host* h = ctx.world.host(ctl->hostid);
            port["aer"] = ctl->aer;
            port["state"] = portStateName(ctl->state);
            port["qrun"] = ctl->state == PortState::PS_QRUN ? 1 : 0;
            port["hostid"] = ctl->hostid;
            port["hostname"] = h ? h->hostname : ctl->hostid;
            port["hostdrv"] = h ? h->hostdrv : Host{}.hostdrv;
            port["hostosv"] = h ? h->hostosv : Host{}.hostosv;
        }
        port["tbt"] = ctl ? "S0" : "S3";
        if (ctl)
            port["link"] = ctl->link;
        page["tb" + std::to_string(p)] = std::move(port);
    }
    return page;
}

LogPageResult hostPortInfoPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_HOST_PORT_INFO, offset, length, buildHostPorts);
}

LogPageResult ctlrPortInfoPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_CTLR_PORT_INFO, offset, length, buildCtlrPorts);
}

}  // namespace sim
