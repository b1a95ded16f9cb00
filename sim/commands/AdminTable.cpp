#include "sim/commands/AdminTable.h"
#include "sim/commands/SecureCommands.h"

namespace sim {

const std::array<AdminCommand, 256>& adminTable()
{
    static const std::array<AdminCommand, 256> table = [] {
        std::array<AdminCommand, 256> t{};
        t[nvme::kOpGetLogPage] = {true, "GET_LOG_PG", getLogPage};
        t[nvme::kOpIdentify] = {true, "IDENTIFY", identify};
        t[nvme::kOpNsManagement] = {true, "NSMGMT", nsManagement};
        t[nvme::kOpNsAttachment] = {true, "NSATDT", nsAttachment};
        t[nvme::kOpSetFeatures] = {true, "SETF", setFeatures};
        t[nvme::kOpSign] = {true, "SIGN", sign};
        t[nvme::kOpSecuritySend] = {true, "SEC_SEND", securitySend};
        t[nvme::kOpErase] = {true, "ERASE", eraseDevice};
        t[nvme::kOpAuth] = {true, "AUTH", auth};
        t[nvme::kOpProject] = {true, "PROJECT", project};
        t[0x10] = {true, "FWCM", firmwareCommit};
        t[0x11] = {true, "FWDL", firmwareDownload};
        t[0xCC] = {true, "BLE", ble};
        t[0xCD] = {true, "TRACE", trace};
        t[0xD0] = {true, "LABEL", labelReload};
        t[0xD1] = {true, "HANDOFF", handoff};
        t[0xD4] = {true, "JOB_KILL", jobKill};
        t[0xD5] = {true, "JOB_EXEC", jobExec};
        t[0xE0] = {true, "POOL", poolEvent};
        t[0xEC] = {true, "FM_REPAIR", faultRepair};
        t[0xF1] = {true, "RM_WRITE", resourceWrite};
        t[0xF2] = {true, "RM_READ", resourceRead};
        return t;
    }();
    return table;
}

CommandResult runAdmin(CommandContext& ctx)
{
    const AdminCommand& c = adminTable()[ctx.sqe.opcode];
    if (!c.supported || !c.handler)
        return {nvme::kInvalidOpcode, 0};
    // A transfer above the maximum data transfer size is refused before the command runs, as a
    // controller does (MDTS in units of the minimum page size, 4 KiB here).
    const uint64_t limit = (uint64_t{1} << ctx.device.mdts) * 4096;
    if (ctx.outCapacity > limit || ctx.in.size() > limit)
        return {nvme::kInvalidField, 0};
    return c.handler(ctx);
}

}  // namespace sim
