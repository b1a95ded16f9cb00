// "fwinfo": the device's identity and firmware.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

namespace sim {

static PageJson buildFwInfo(CommandContext& ctx)
{
    const Device& d = ctx.device;
    // The page names the firmware that runs: in slot 0 that is the recovery firmware.
    const bool recovery = d.slot == 0;
    return {{"qvn",
             {{"platform", d.platform}, {"model", d.model}, {"fguid", d.fguid},
              {"version", recovery ? d.recoveryVersion : d.version}, {"slot", d.slot},
              {"fr", recovery ? d.recoveryFr : d.fr}}},
            {"pool", {{"ctime", 1'700'000'000}, {"state", d.poolState}, {"pguid", d.fguid}, {"nn", d.maxContainers}}},
            {"tpm", {{"family", "2.0"}, {"manufacturer", 0x51564E00}, {"part", "QVN-TPM"}, {"pwd", d.password.isSet() ? 1 : 0}}}};
}

LogPageResult fwinfoPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_FWINFO, offset, length, buildFwInfo);
}

}  // namespace sim
