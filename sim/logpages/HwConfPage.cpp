// 0xD7 "hwconf": the settings the device keeps about itself. The portable model also reports its
// battery, activity-indicator and label-light switches. "1pod" is in whole seconds (0: never set).
// A device that has no name (never named, or erased) leaves "name" out.
#include "sim/logpages/LogPageTable.h"

#include "sim/model/Guid.h"

namespace sim {

static nlohmann::json buildHwConf(CommandContext& ctx)
{
    const Device& d = ctx.device;
    const DeviceSettings& s = d.settings;
    nlohmann::json page = {{"1pod", s.firstPowerOnMs / 1000}, {"mguid", guidFromSeed(d.fguid + "/mguid")},
                           {"mute", s.mute}, {"mode", s.mode}};
    if (!d.name.empty())
        page["name"] = d.name;
    if (d.platform == "quiven-tessuk") {
        page["battery"] = s.battery;
        page["activity"] = s.activity;
        page["side_light"] = s.sidelight;
    }
    return page;
}

LogPageResult hwconfPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xD7, offset, length, buildHwConf);
}

}  // namespace sim
