// Shared by the device password, erase, provisioning and project handlers: the statuses they
// refuse with, and their log.
#pragma once

#include "platform/oslog/Immortal.h"
#include "sim/commands/AdminTable.h"

#include "platform/oslog/OSLog.h"

namespace sim {

namespace nvme {
inline constexpr uint16_t kOperationDenied = status(0, 0x15);
inline constexpr uint16_t kAccessDenied = status(2, 0x86);
}  // namespace nvme

// Lines name what was done and why a request was refused, never a password, key or signature.
inline const platform::oslog::Log& secureLog()
{
    static const platform::oslog::Immortal<platform::oslog::Log> l("com.quiven.sim", "security", "quiven-sim");
    return *l;
}

inline CommandResult refuse(uint16_t status, const char* what, const char* why)
{
    secureLog().info(std::string(what) + " refused: " + why);
    return {status, 0};
}

// Security Send with the vendor protocol: NSSF 0 provision, 1 redeem, 2 unlock.
CommandResult provision(CommandContext& ctx);
CommandResult projectRedeem(CommandContext& ctx);
CommandResult projectUnlock(CommandContext& ctx);

}  // namespace sim
