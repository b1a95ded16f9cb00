#include "sim/commands/AdminTable.h"
#include "sim/commands/SecureCommands.h"

#include "driver/nvme_identify.h"

#include <algorithm>

namespace sim {

namespace {

// The lengths the commands carry: NUMD (dwords less one, NUMDL in CDW10 bits 16-31 and NUMDU in
// CDW11 bits 0-15) for a log page, NUMD in CDW10 for a firmware chunk, the data structure's
// size for an identify, the allocation length in CDW11 for a security send, and the length
// dword of the vendor commands that carry one.
uint64_t logPageLength(const CommandContext& ctx)
{
    return ((ctx.sqe.cdw10 >> 16 | uint64_t{ctx.sqe.cdw11 & 0xFFFF} << 16) + 1) * 4;
}
uint64_t firmwareChunkLength(const CommandContext& ctx) { return (uint64_t{ctx.sqe.cdw10} + 1) * 4; }
uint64_t identifyLength(const CommandContext&) { return NVME_IDENTIFY_SIZE; }
uint64_t lengthInCdw10(const CommandContext& ctx) { return ctx.sqe.cdw10; }
uint64_t lengthInCdw11(const CommandContext& ctx) { return ctx.sqe.cdw11; }
uint64_t lengthInCdw12(const CommandContext& ctx) { return ctx.sqe.cdw12; }

}  // namespace

const std::array<AdminCommand, 256>& adminTable()
{
    static const std::array<AdminCommand, 256> table = [] {
        std::array<AdminCommand, 256> t{};
        t[NVME_OP_GET_LOG_PG] = {true, "GET_LOG_PG", getLogPage, logPageLength};
        t[NVME_OP_IDENTIFY] = {true, "IDENTIFY", identify, identifyLength};
        t[NVME_OP_NSMGMT] = {true, "NSMGMT", nsManagement};
        t[NVME_OP_NSATDT] = {true, "NSATDT", nsAttachment};
        t[NVME_OP_SETF] = {true, "SETF", setFeatures};
        t[NVME_OP_SIGN] = {true, "SIGN", sign};
        t[NVME_OP_SEC_SEND] = {true, "SEC_SEND", securitySend, lengthInCdw11};
        t[NVME_OP_ERASE] = {true, "ERASE", eraseDevice};
        t[NVME_OP_AUTH] = {true, "AUTH", auth};
        t[NVME_OP_PROJECT] = {true, "PROJECT", project};
        t[NVME_OP_FWCM] = {true, "FWCM", firmwareCommit};
        t[NVME_OP_FWDL] = {true, "FWDL", firmwareDownload, firmwareChunkLength};
        t[NVME_OP_BLE] = {true, "BLE", ble};
        t[NVME_OP_TRACE] = {true, "TRACE", trace, lengthInCdw10};
        t[NVME_OP_LABEL] = {true, "LABEL", labelReload};
        t[NVME_OP_HANDOFF] = {true, "HANDOFF", handoff, lengthInCdw12};
        t[NVME_OP_JOB_KILL] = {true, "JOB_KILL", jobKill};
        t[NVME_OP_JOB_EXEC] = {true, "JOB_EXEC", jobExec, lengthInCdw10};
        t[NVME_OP_POOL] = {true, "POOL", poolEvent};
        t[NVME_OP_FM_REPAIR] = {true, "FM_REPAIR", faultRepair};
        t[NVME_OP_RM_WRITE] = {true, "RM_WRITE", resourceWrite, lengthInCdw12};
        t[NVME_OP_RM_READ] = {true, "RM_READ", resourceRead, lengthInCdw12};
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
    // controller does: judged by the length the command gives, whatever the size of the host's
    // buffer (the command's own checks hold it to that buffer). MDTS is in units of the minimum
    // page size, 4 KiB here; 0 is no limit.
    if (ctx.device.mdts != 0 && ctx.device.mdts < 52) {
        const uint64_t limit = (uint64_t{1} << ctx.device.mdts) * 4096;
        const uint64_t moved = c.length ? c.length(ctx) : std::max<uint64_t>(ctx.outCapacity, ctx.in.size());
        if (moved > limit)
            return {nvme::kInvalidField, 0};
    }
    return c.handler(ctx);
}

}  // namespace sim
