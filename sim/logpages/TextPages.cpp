// The device's plain-text pages, for the diagnostic capture: "mem" (memory use),
// "fault" (the fault list as lines, one per fault of the model, "no faults" without any) and
// "fwlist" (the firmware images it holds: the running one and the recovery one).
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

#include <fmt/format.h>

namespace sim {

LogPageResult memPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_MEM, offset, length, [&] {
        return fmt::format("MemTotal: {} kB\nMemFree: {} kB\nBuffers: {} kB\nCached: {} kB\n", 4194304,
                           ctx.device.ioMode != Device::IoMode::idle ? 524288 : 2097152, 65536, 1048576);
    });
}

LogPageResult faultTextPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_FAULT, offset, length, [&] {
        const auto& faults = ctx.device.faults;
        if (!faults.is_array() || faults.empty())
            return std::string("no faults\n");
        std::string text;
        for (const auto& f : faults)
            text += f.dump() + "\n";
        return text;
    });
}

LogPageResult fwlistPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_FWLIST, offset, length, [&] {
        const Device& d = ctx.device;
        return fmt::format("slot 1 {}{}\nslot 0 {}{}\n", d.version, d.slot == 1 ? " (running)" : "",
                           d.recoveryVersion.empty() ? d.version : d.recoveryVersion, d.slot == 0 ? " (running)" : "");
    });
}

}  // namespace sim
