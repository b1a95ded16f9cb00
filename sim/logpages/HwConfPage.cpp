// "hwconf": the settings the device keeps about itself. The portable model also reports its
// battery, activity-indicator and label-light switches. "1pod" is in whole seconds (0: never set).
// A device that has no name (never named, or erased) leaves "name" out; "mguid" is seeded from the
// fguid, and left out when the scenario's settings give "mguid": null.
#include "sim/logpages/LogPageTable.h"

#include "sim/model/Guid.h"

#include "driver/wire.h"

namespace sim {

static PageJson buildHwConf(CommandContext& ctx)
{
    const Device& d = ctx.device;
    const DeviceSettings& s = d.settings;
    // In the order of the page's record: name, 1pod, mguid, battery, mute, activity, mode, side_light.
    const bool portable = d.platform == "quiven-tessuk";
    PageJson page = PageJson::object();
    if (!d.name.empty())
        page["name"] = d.name;
    page["1pod"] = s.firstPowerOnMs / 1000;
    if (s.mguid)
        page["mguid"] = guidFromSeed(d.fguid + "/mguid");
    if (portable)
        page["battery"] = s.battery;
    page["mute"] = s.mute;
    if (portable)
        page["activity"] = s.activity;
    page["mode"] = s.mode;
    if (portable)
        page["side_light"] = s.sidelight;
    return page;
}

LogPageResult hwconfPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_HWCONF, offset, length, buildHwConf);
}

}  // namespace sim
