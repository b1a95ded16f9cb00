// "fm": the faults the device holds, each under its mguid: the kept ones (injected faults
// and faulted containers), then one "ssd.orphan" per SSD outside the pool.
#include "sim/logpages/LogPageTable.h"
#include "sim/model/Guid.h"

#include "driver/wire.h"

#include <fmt/format.h>

namespace sim {

// A fault's members in the order of the client's fault record; the members of a container
// fault's data in the order of its data record. What the device holds beyond them follows.
static PageJson faultInOrder(const nlohmann::json& fault)
{
    PageJson out = inRecordOrder(fault, {"event", "mguid", "fguid", "ts", "inject", "visible", "prio", "fru",
                                         "pn", "sn", "data"});
    if (out.contains("data") && fault.value("event", "") == "ns.faulty")
        out["data"] = inRecordOrder(fault["data"], {"nsid", "guid", "type", "dve", "fsm", "msg"});
    return out;
}

static PageJson buildFaults(CommandContext& ctx)
{
    const Device& d = ctx.device;
    PageJson page = PageJson::object();
    for (const auto& f : d.faults)
        if (f.is_object() && f.contains("mguid") && f["mguid"].is_string())
            page[f["mguid"].get<std::string>()] = faultInOrder(f);
    for (int slot : d.maintenance.orphanedSsds) {
        const std::string fru = fmt::format("SSD{}", slot);
        const std::string mguid = guidFromSeed(d.fguid + "/orphan/" + fru);
        PageJson fault = {{"event", "ssd.orphan"}, {"mguid", mguid}, {"fguid", d.fguid},
                                {"ts", pageDate(d.maintenance.orphanedSince)}, {"inject", false},
                                {"visible", true}, {"prio", "hi"}, {"fru", fru}};
        fault.update(ssdUnit(d, slot));
        page[mguid] = std::move(fault);
    }
    return page;
}

LogPageResult faultPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_FM, offset, length, buildFaults);
}

}  // namespace sim
