// 0xD7 "hwconf": the device's own settings. The portable model adds its battery, activity-light
// and label-light switches.
#include "sim/logpages/LogPageTable.h"

#include "sim/model/Guid.h"

namespace sim {

static nlohmann::json buildHwConf(CommandContext& ctx)
{
    const Device& d = ctx.device;
    nlohmann::json page = {{"name", d.name}, {"1pod", 1'700'000'000}, {"mguid", guidFromSeed(d.fguid + "/mguid")},
                           {"mute", false}, {"mode", 0}};
    if (isPortable(d)) {
        page["battery"] = true;
        page["activity"] = true;
        page["side_light"] = true;
    }
    return page;
}

LogPageResult hwconfPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xD7, offset, length, buildHwConf);
}

}  // namespace sim
