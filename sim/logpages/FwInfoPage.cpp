// 0xC2 "fwinfo": the device's identity and firmware.
#include "sim/logpages/LogPageTable.h"

namespace sim {

static PageJson buildFwInfo(CommandContext& ctx)
{
    const Device& d = ctx.device;
    return {{"qvn",
             {{"platform", d.platform}, {"model", d.model}, {"fguid", d.fguid}, {"version", d.version},
              {"slot", d.slot}, {"fr", d.fr}}},
            {"pool", {{"ctime", 1'700'000'000}, {"state", d.poolState}, {"pguid", d.fguid}, {"nn", d.maxContainers}}},
            {"tpm", {{"family", "2.0"}, {"manufacturer", 0x51564E00}, {"part", "QVN-TPM"}, {"pwd", d.password.isSet() ? 1 : 0}}}};
}

LogPageResult fwinfoPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xC2, offset, length, buildFwInfo);
}

}  // namespace sim
