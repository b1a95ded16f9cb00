// Admin and vendor commands, dispatched from one table indexed by opcode. A command is added by
// one row in AdminTable.cpp and a handler in a file of its family.
#pragma once

#include "sim/commands/CommandContext.h"

#include <array>

namespace sim {

using AdminHandler = CommandResult (*)(CommandContext& ctx);

// The bytes a command moves as the controller reads them from the command itself.
using TransferLength = uint64_t (*)(const CommandContext& ctx);

struct AdminCommand {
    bool supported = false;
    const char* name = nullptr;
    AdminHandler handler = nullptr;
    // None: the command names no length of its own, and its data buffer is what moves.
    TransferLength length = nullptr;
};

const std::array<AdminCommand, 256>& adminTable();
// Runs the command of the entry's opcode; an unsupported opcode answers "invalid command opcode",
// a transfer above the device's maximum data transfer size "invalid field".
CommandResult runAdmin(CommandContext& ctx);

// Handlers (one family per file).
CommandResult identify(CommandContext& ctx);
CommandResult getLogPage(CommandContext& ctx);
CommandResult nsManagement(CommandContext& ctx);
CommandResult nsAttachment(CommandContext& ctx);
// Device password (AUTH on namespace 0), erase, provisioning and projects.
// AUTH on namespace 0 is the device password, on a container its password and key.
CommandResult auth(CommandContext& ctx);
CommandResult devicePasswordAuth(CommandContext& ctx);
CommandResult eraseDevice(CommandContext& ctx);
CommandResult securitySend(CommandContext& ctx);
CommandResult project(CommandContext& ctx);
CommandResult jobExec(CommandContext& ctx);
CommandResult jobKill(CommandContext& ctx);
CommandResult handoff(CommandContext& ctx);
CommandResult firmwareDownload(CommandContext& ctx);
CommandResult firmwareCommit(CommandContext& ctx);
CommandResult faultRepair(CommandContext& ctx);
CommandResult poolEvent(CommandContext& ctx);
CommandResult labelReload(CommandContext& ctx);
CommandResult ble(CommandContext& ctx);
CommandResult trace(CommandContext& ctx);
// The portable model's label resources (RM_WRITE, RM_READ).
CommandResult resourceWrite(CommandContext& ctx);
CommandResult resourceRead(CommandContext& ctx);

// Container requests of the user client (selectors 5, 6, 7 and 9), one file each.
CommandResult nsAuthenticate(CommandContext& ctx);
CommandResult nsImport(CommandContext& ctx);
CommandResult nsTerminate(CommandContext& ctx);
CommandResult nsEject(CommandContext& ctx);

// Feature settings, the device's signature, container passwords and keys; the device control
// request (selector 10) and the NVM subsystem reset (selector 8).
CommandResult setFeatures(CommandContext& ctx);
CommandResult sign(CommandContext& ctx);
CommandResult containerAuth(CommandContext& ctx);
CommandResult deviceControl(CommandContext& ctx);
CommandResult nssrReset(CommandContext& ctx);

}  // namespace sim
