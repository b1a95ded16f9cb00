// "ble": the portable model's tracker and battery, from the device's tracker state (pairing,
// charging, charge); the rest is fixed. The desktop has neither and does not know the page.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

namespace sim {

static PageJson buildBle(CommandContext& ctx)
{
    const Device& d = ctx.device;
    return {{"stat", 0}, {"bist", 0}, {"pair", d.ble.pair}, {"mute", false}, {"part", "QR-BLE5"},
            {"variant", "B"}, {"vendor", 4660}, {"version", "2.1.7"}, {"did", "d-" + d.serial},
            {"aid", "a-0001"}, {"gid", "g-0001"}, {"mac", "c8:2b:96:10:44:aa"}, {"sn", "FMN" + d.serial},
            {"esn", "E" + d.serial},
            {"battery", {{"fru", "Battery"}, {"charging", d.ble.charging}, {"charge", d.ble.charge}, {"state", 1},
                         {"stat", "ok"}, {"secs", 3600}}}};
}

LogPageResult blePage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    if (!isPortable(ctx.device))
        return {nvme::kInvalidLogPage, {}};
    return jsonPiece(ctx, DRIVER_LID_BLE, offset, length, buildBle);
}

}  // namespace sim
