// 0xDE "fm": the faults the device holds, each under its mguid: the kept ones (injected faults
// and faulted containers), then one "ssd.orphan" per SSD outside the pool.
#include "sim/logpages/LogPageTable.h"
#include "sim/model/Guid.h"

#include <fmt/format.h>

namespace sim {

static nlohmann::json buildFaults(CommandContext& ctx)
{
    const Device& d = ctx.device;
    nlohmann::json page = nlohmann::json::object();
    for (const auto& f : d.faults)
        if (f.is_object() && f.contains("mguid") && f["mguid"].is_string())
            page[f["mguid"].get<std::string>()] = f;
    for (int slot : d.maintenance.orphanedSsds) {
        const std::string fru = fmt::format("SSD{}", slot);
        const std::string mguid = guidFromSeed(d.fguid + "/orphan/" + fru);
        nlohmann::json fault = {{"event", "ssd.orphan"}, {"mguid", mguid}, {"fguid", d.fguid},
                                {"ts", pageDate(d.maintenance.orphanedSince)}, {"inject", false},
                                {"visible", true}, {"prio", "hi"}, {"fru", fru}};
        fault.update(ssdUnit(d, slot));
        page[mguid] = std::move(fault);
    }
    return page;
}

LogPageResult faultPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xDE, offset, length, buildFaults);
}

}  // namespace sim
