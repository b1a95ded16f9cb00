// FM_REPAIR: CDW10-13 hold a fault's GUID in device byte order; all zero resets every fault.
#include "sim/commands/AdminTable.h"
#include "sim/model/Guid.h"

namespace sim {

CommandResult faultRepair(CommandContext& ctx)
{
    Guid16 dev{};
    const uint32_t cdw[4] = {ctx.sqe.cdw10, ctx.sqe.cdw11, ctx.sqe.cdw12, ctx.sqe.cdw13};
    bool all = true;
    for (int i = 0; i < 16; ++i) {
        dev[i] = static_cast<uint8_t>(cdw[i / 4] >> (i % 4 * 8));
        all = all && dev[i] == 0;
    }
    auto& faults = ctx.device.faults;
    size_t before = faults.size();
    if (all) {
        faults = nlohmann::json::array();
    } else {
        std::string guid = guidText(dev);
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& f : faults)
            if (f.value("mguid", "") != guid)
                kept.push_back(f);
        if (kept.size() == before)
            return {nvme::kInvalidField, 0};
        faults = kept;
    }
    ctx.changed = true;
    if (before != faults.size())
        ctx.device.jobs.post(std::nullopt, 0x70D, 0xDE);  // "aer.qvn.fm.repair", the fault page
    return {};
}

}  // namespace sim
