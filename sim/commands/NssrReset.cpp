// Selector 8: a value written into the NVM subsystem reset register. The device knows eight
// codes (four ASCII letters, the first in the most significant byte) and keeps the last ones it
// was given; any other value is refused. A subsystem or boot reset activates a committed image.
// "ping" makes the device known (counted), "quit" restarts its firmware and "halt" the whole
// device (also on a committed image): either way the device leaves the registry until it
// returns (Simulator::returnRestartedLocked). "core" takes a core first, then restarts as "quit".
#include "sim/commands/AdminTable.h"
#include "sim/commands/FirmwareImage.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace sim {

namespace {

constexpr size_t kKept = 16;
constexpr uint64_t kDefaultCore = 1u << 20;
constexpr std::array<std::string_view, 8> kCodes = {"boot", "core", "halt", "leds", "ping", "quit", "sync", "NVMe"};

std::string codeText(uint32_t value)
{
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i)
        text[static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    return text;
}

}  // namespace

CommandResult nssrReset(CommandContext& ctx)
{
    std::string code = codeText(ctx.sqe.cdw10);
    if (std::find(kCodes.begin(), kCodes.end(), code) == kCodes.end())
        return {nvme::kInvalidField, 0};
    auto& kept = ctx.device.settings.nssr;
    kept.push_back(code);
    if (kept.size() > kKept)
        kept.erase(kept.begin(), kept.end() - kKept);
    if (std::exchange(ctx.device.stallNextReset, false))
        return {};
    // "NVMe" and "boot" restart the device, which comes back on a committed image.
    if (code == "NVMe" || code == "boot") {
        activatePendingFirmware(ctx.device);
        ctx.device.powerCycle();
    }
    if (code == "ping")
        ++ctx.device.settings.identify;
    if (code == "core")
        ctx.device.settings.core = ctx.device.settings.coreSize ? ctx.device.settings.coreSize : kDefaultCore;
    if (code == "quit" || code == "core") {
        ctx.device.restarting = Device::RestartKind::firmware;
        ctx.device.plugged = false;
    }
    if (code == "halt") {
        activatePendingFirmware(ctx.device);
        ctx.device.powerCycle();
        ctx.device.restarting = Device::RestartKind::device;
        ctx.device.plugged = false;
    }
    ctx.changed = true;
    return {};
}

}  // namespace sim
