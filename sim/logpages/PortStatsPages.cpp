// The I/O counters by port and by container, for the diagnostic capture: "host_port_stats"
// and "ctlr_port_stats" (one entry per controller, "tb<N>" by its port),
// "host_ns_stats" and "ctlr_ns_stats" (one entry per container by its nsid). The counters
// are the pool's (page "pool_stats"), shared out evenly; reading these pages advances nothing.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

#include <string>

namespace sim {

namespace {

PageJson counters(const Device& d, uint64_t share)
{
    const uint64_t n = share ? share : 1;
    return {{"reads", d.io.reads / n}, {"writes", d.io.writes / n}, {"flushes", d.io.flushes / n}, {"errors", 0}};
}

PageJson portStats(CommandContext& ctx, const char* side)
{
    const Device& d = ctx.device;
    PageJson ports = PageJson::object();
    for (const auto& c : d.controllers) {
        PageJson entry = counters(d, d.controllers.size());
        entry["cntlid"] = c.cntlid;
        entry["host"] = c.hostid;
        ports["tb" + std::to_string(c.port)] = std::move(entry);
    }
    return {{side, std::move(ports)}};
}

PageJson nsStats(CommandContext& ctx, const char* side)
{
    const Device& d = ctx.device;
    PageJson containers = PageJson::object();
    for (const auto& ns : d.namespaces) {
        PageJson entry = counters(d, d.namespaces.size());
        entry["hosts"] = ns.attached.size();
        containers[std::to_string(ns.nsid)] = std::move(entry);
    }
    return {{side, std::move(containers)}};
}

}  // namespace

LogPageResult hostPortStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_HOST_PORT_STATS, offset, length,
                     [&] { return portStats(ctx, "host_ports").dump(); });
}

LogPageResult ctlrPortStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_CTLR_PORT_STATS, offset, length,
                     [&] { return portStats(ctx, "ctlr_ports").dump(); });
}

LogPageResult hostNsStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_HOST_NS_STATS, offset, length, [&] { return nsStats(ctx, "host_ns").dump(); });
}

LogPageResult ctlrNsStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_CTLR_NS_STATS, offset, length, [&] { return nsStats(ctx, "ctlr_ns").dump(); });
}

}  // namespace sim
