// "therm": one fan controller per fan or cooling module (at most three) and the
// temperature readings of the SoC, the zones, the PCIe switches and every SSD.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

namespace sim {

std::vector<std::string> coolingUnitNames(const Device& d)
{
    std::vector<std::string> names;
    for (int i = 1; i <= d.fans; ++i)
        names.push_back("Fan" + std::to_string(i));
    for (int i = 1; i <= d.coolers; ++i)
        names.push_back("Rudevu" + std::to_string(i));
    return names;
}

bool isPortable(const Device& d) { return d.platform == "quiven-tessuk"; }

uint16_t ssdKelvin(int slot) { return static_cast<uint16_t>(310 + slot % 5); }

static PageJson buildTherm(CommandContext& ctx)
{
    const Device& d = ctx.device;
    PageJson page = PageJson::object();
    const auto units = coolingUnitNames(d);
    for (size_t i = 0; i < units.size() && i < 3; ++i) {
        const bool fan = units[i].starts_with("Fan");
        page["Fan" + std::to_string(i + 1)] = {
            {"name", units[i]}, {"fs_cnt", 1000 + i}, {"fs_fan", i + 1}, {"fs_flt", 0},
            {"fs_rpm", fan ? 1800 - 10 * i : 0}, {"fs_pwm", fan ? 110 : 0}, {"fs_cfg", 3},
            {"fs_tmp", 318}, {"fs_set", 318}, {"fs_out", 0}, {"fs_Kp", 12}, {"fs_Ki", 3}, {"fs_Kd", 0}};
    }
    // The readings in the order of the page's record: the SoC, the zones, the PCIe switches, the SSDs.
    PageJson t = {{"name", "thermal"}, {"SoC", 331}};
    const int zones = isPortable(d) ? 2 : 8;
    for (int z = 1; z <= zones; ++z)
        t["Zone" + std::to_string(z)] = 300 + z;
    t["PCIe1"] = 318;
    if (!isPortable(d))
        t["PCIe2"] = 320;
    for (int s = 1; s <= d.ssds && s <= 12; ++s)
        t["SSD" + std::to_string(s)] = ssdKelvin(s);
    page["thermal"] = std::move(t);
    return page;
}

LogPageResult thermPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_THERM, offset, length, buildTherm);
}

}  // namespace sim
