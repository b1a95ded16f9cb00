// 0xD8 "host_port_info": the SSD slots, with part and serial numbers and SMART counters.
// 0xD9 "ctlr_port_info": the Thunderbolt ports, with the host connected to each.
#include "sim/logpages/LogPageTable.h"

#include <fmt/format.h>

namespace sim {

// The SSD part number: 8 TB SSDs in the desktop, one SSD of the whole capacity in the portable.
static std::string ssdPartNumber(const Device& d)
{
    const uint64_t tb = d.ssds > 0 ? d.capacity / uint64_t(d.ssds) / 1'000'000'000'000 : 0;
    return fmt::format("QS{}T-G4", tb);
}

static nlohmann::json buildHostPorts(CommandContext& ctx)
{
    const Device& d = ctx.device;
    nlohmann::json page = nlohmann::json::object();
    for (int s = 1; s <= d.ssds; ++s) {
        page["ssd" + std::to_string(s)] = {
            {"cntlid", 0}, {"name", "ssd" + std::to_string(s)}, {"path", fmt::format("pcie/{}", s)},
            {"slot", s}, {"loop", false}, {"aer", true}, {"state", "PS_QRUN"}, {"qrun", 1},
            {"link", "PCIeGen4 x4"}, {"pn", ssdPartNumber(d)}, {"sn", fmt::format("{}-S{:02d}", d.serial, s)},
            {"sm_crit", 0}, {"sm_spare", 100}, {"sm_spthresh", 10}, {"sm_used", 1 + s % 4},
            {"sm_reads", 100'000 + s}, {"sm_rbytes", 50'000'000 + s}, {"sm_writes", 80'000 + s},
            {"sm_wbytes", 40'000'000 + s}, {"sm_mbytes", 41'000'000 + s}, {"sm_pc", 40}, {"sm_poh", 1200},
            {"sm_us", 1}, {"sm_mdie", 0}, {"sm_wctt", 0}, {"sm_cctt", 0}};
    }
    return page;
}

static nlohmann::json buildCtlrPorts(CommandContext& ctx)
{
    const Device& d = ctx.device;
    nlohmann::json page = nlohmann::json::object();
    for (int p = 1; p <= d.ports; ++p) {
        nlohmann::json port = {{"name", "tb" + std::to_string(p)}, {"path", fmt::format("tbt/{}", p)},
                               {"slot", p}, {"loop", false}, {"tbt", "S3"}};
        for (const auto& c : d.controllers) {
            if (c.port != p)
                continue;
            const Host* h = ctx.world.host(c.hostid);
            port.update({{"cntlid", c.cntlid}, {"loop", c.loop}, {"aer", c.aer}, {"state", portStateName(c.state)},
                         {"qrun", c.state == PortState::PS_QRUN ? 1 : 0}, {"hostid", c.hostid},
                         {"hostname", h ? h->hostname : c.hostid}, {"hostdrv", h ? h->hostdrv : Host{}.hostdrv},
                         {"hostosv", h ? h->hostosv : Host{}.hostosv}, {"tbt", "S0"}, {"link", c.link}});
            break;
        }
        page["tb" + std::to_string(p)] = std::move(port);
    }
    return page;
}

LogPageResult hostPortInfoPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xD8, offset, length, buildHostPorts);
}

LogPageResult ctlrPortInfoPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xD9, offset, length, buildCtlrPorts);
}

}  // namespace sim
