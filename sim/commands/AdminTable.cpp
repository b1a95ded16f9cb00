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
        return t;
    }();
    return table;
}

CommandResult runAdmin(CommandContext& ctx)
{
    const AdminCommand& c = adminTable()[ctx.sqe.opcode];
    if (!c.supported || !c.handler)
        return {nvme::kInvalidOpcode, 0};
    return c.handler(ctx);
}

}  // namespace sim
