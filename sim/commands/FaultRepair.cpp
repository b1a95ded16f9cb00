// FM_REPAIR: CDW10-13 hold a fault's GUID in device byte order; all zero resets every fault. A
// container whose "ns.faulty" fault is reset comes back online. The faults of SSDs outside the
// pool stay: only the pool event that erases those SSDs ends them.
#include "sim/commands/AdminTable.h"
#include "sim/model/DeviceFaults.h"
#include "sim/model/Guid.h"

#include "driver/wire.h"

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
    const std::string guid = all ? std::string() : guidText(dev);
    nlohmann::json kept = nlohmann::json::array();
    std::vector<nlohmann::json> reset;
    for (const auto& f : ctx.device.faults) {
        if (all || f.value("mguid", "") == guid)
            reset.push_back(f);
        else
            kept.push_back(f);
    }
    if (!all && reset.empty())
        return {nvme::kInvalidField, 0};
    ctx.device.faults = std::move(kept);
    for (const auto& f : reset)
        if (Namespace* ns = faultedContainer(ctx.device, f); ns && ns->state == "NSC_FAULTED")
            ns->state = "NSC_ONLINE";
    ctx.changed = true;
    if (!reset.empty())
        ctx.device.jobs.post(std::nullopt, DRIVER_AER_FM_REPAIR, DRIVER_LID_FM);
    return {};
}

}  // namespace sim
