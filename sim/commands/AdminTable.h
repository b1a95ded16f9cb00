// Admin and vendor commands, dispatched from one table indexed by opcode. A command is added by
// one row in AdminTable.cpp and a handler in a file of its family.
#pragma once

#include "sim/commands/CommandContext.h"

#include <array>

namespace sim {

using AdminHandler = CommandResult (*)(CommandContext& ctx);

struct AdminCommand {
    bool supported = false;
    const char* name = nullptr;
    AdminHandler handler = nullptr;
};

const std::array<AdminCommand, 256>& adminTable();
// Runs the command of the entry's opcode; an unsupported opcode answers "invalid command opcode".
CommandResult runAdmin(CommandContext& ctx);

// Handlers (one family per file).
CommandResult identify(CommandContext& ctx);
CommandResult getLogPage(CommandContext& ctx);

}  // namespace sim
