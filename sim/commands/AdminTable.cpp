#include "sim/commands/AdminTable.h"
#include "sim/commands/SecureCommands.h"

#include "driver/nvme_identify.h"
#include "driver/nvme_status.h"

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
        // A command's name is the one the host's logs give its opcode.
        auto command = [&t](uint8_t opcode, AdminHandler handler, TransferLength length = nullptr) {
            t[opcode] = {true, nvme_admin_opcode_name(opcode), handler, length};
        };
        command(NVME_OP_GET_LOG_PG, getLogPage, logPageLength);
        command(NVME_OP_IDENTIFY, identify, identifyLength);
        command(NVME_OP_NSMGMT, nsManagement);
        command(NVME_OP_NSATDT, nsAttachment);
        command(NVME_OP_SETF, setFeatures);
        command(NVME_OP_SIGN, sign);
        command(NVME_OP_SEC_SEND, securitySend, lengthInCdw11);
        command(NVME_OP_ERASE, eraseDevice);
        command(NVME_OP_AUTH, auth);
        command(NVME_OP_PROJECT, project);
        command(NVME_OP_FWCM, firmwareCommit);
        command(NVME_OP_FWDL, firmwareDownload, firmwareChunkLength);
        command(NVME_OP_BLE, ble);
        command(NVME_OP_TRACE, trace, lengthInCdw10);
        command(NVME_OP_LABEL, labelReload);
        command(NVME_OP_HANDOFF, handoff, lengthInCdw12);
        command(NVME_OP_JOB_KILL, jobKill);
        command(NVME_OP_JOB_EXEC, jobExec, lengthInCdw10);
        command(NVME_OP_POOL, poolEvent);
        command(NVME_OP_FM_REPAIR, faultRepair);
        command(NVME_OP_RM_WRITE, resourceWrite, lengthInCdw12);
        command(NVME_OP_RM_READ, resourceRead, lengthInCdw12);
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
