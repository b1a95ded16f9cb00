// "fru": the replaceable units under their names: fans or cooling modules, SSDs, and the
// portable model's battery and radio.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

#include <fmt/format.h>

namespace sim {

PageJson ssdUnit(const Device& d, int slot)
{
    return {{"pn", "QS-G4"}, {"sn", fmt::format("{}-S{:02d}", d.serial, slot)}};
}

static PageJson buildFru(CommandContext& ctx)
{
    const Device& d = ctx.device;
    PageJson page = PageJson::object();
    int i = 0;
    for (const auto& unit : coolingUnitNames(d))
        page[unit] = {{"pn", unit.starts_with("Fan") ? "QF-120" : "QC-R1"}, {"sn", fmt::format("{}-C{:02d}", d.serial, ++i)}};
    for (int s = 1; s <= d.ssds; ++s)
        page["SSD" + std::to_string(s)] = ssdUnit(d, s);
    if (isPortable(d)) {
        page["Battery"] = {{"pn", "QB-2S"}, {"sn", d.serial + "-B"}};
        page["Radio"] = {{"pn", "QR-BLE5"}, {"sn", d.serial + "-R"}};
    }
    return page;
}

LogPageResult fruPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_FRU, offset, length, buildFru);
}

}  // namespace sim
