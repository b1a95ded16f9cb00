// Small device settings: the e-paper label's commands (LABEL: reload, show, hide), the tracker radio (BLE: CDW10
// the option code, CDW11 its value; it changes the tracker and battery state of page "ble") and the
// device trace (TRACE: CDW10 the set-up's size, its bytes as data; 0 switches tracing off).
// Label and radio belong to the portable model only.
#include "sim/commands/AdminTable.h"
#include "sim/model/DeviceLabel.h"

namespace sim {

namespace {
bool portable(const Device& d)
{
    return d.platform == "quiven-tessuk";
}
}  // namespace

CommandResult labelReload(CommandContext& ctx)
{
    if (!portable(ctx.device))
        return {nvme::kInvalidOpcode, 0};
    MaintenanceState& m = ctx.device.maintenance;
    m.labelFirst = ctx.sqe.cdw10;
    m.labelSecond = ctx.sqe.cdw11;
    ++m.labelReloads;
    if (!labelCommand(ctx.world, ctx.device, ctx.sqe.cdw10, ctx.sqe.cdw11))
        return {nvme::kInvalidField, 0};
    return {};
}

CommandResult ble(CommandContext& ctx)
{
    if (!portable(ctx.device))
        return {nvme::kInvalidOpcode, 0};
    if (ctx.sqe.cdw10 > 0xFF)
        return {nvme::kInvalidField, 0};
    const uint8_t code = static_cast<uint8_t>(ctx.sqe.cdw10);
    const uint32_t value = ctx.sqe.cdw11;
    DeviceTracker& tracker = ctx.device.ble;
    DeviceSettings& settings = ctx.device.settings;
    switch (code) {
    case 0:  // drain the battery over the value's seconds
        tracker.startDrain(value);
        break;
    case 1:  // leave the tracking network
        tracker.pair = false;
        break;
    case 2:
        ++settings.bleRestart;
        break;
    case 7:
        ++settings.bleIdentify;
        break;
    case 8:
        ++settings.soundReset;
        break;
    case 9:  // the charger: 1 on, 0 off
        if (value > 1)
            return {nvme::kInvalidField, 0};
        tracker.charging = value == 1;
        // Plugged back in, the battery stops draining.
        if (tracker.charging)
            tracker.drainMs = tracker.drainLeftMs = tracker.drainFrom = 0;
        break;
    default:
        return {nvme::kInvalidField, 0};
    }
    MaintenanceState& m = ctx.device.maintenance;
    m.bleCode = code;
    m.bleValue = value;
    return {};
}

CommandResult trace(CommandContext& ctx)
{
    uint32_t size = ctx.sqe.cdw10;
    MaintenanceState& m = ctx.device.maintenance;
    if (size == 0) {
        m.trace.reset();
        return {};
    }
    if (size > 4096 || ctx.in.size() < size)
        return {nvme::kInvalidField, 0};
    m.trace = std::vector<uint8_t>(ctx.in.begin(), ctx.in.begin() + size);
    return {};
}

}  // namespace sim
