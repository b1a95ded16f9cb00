// The device's binary log pages: the NVMe error log, the SMART/health page, the message logs and
// the I/O-queue trace. Each is generated from the device's state with a seed taken from its GUID
// and the page id, so two captures of the same device read the same records.
#pragma once

#include "sim/logpages/LogPageTable.h"

namespace sim {

// Entries of the error log page; Identify Controller reports it (0's based) in ELPE.
inline constexpr unsigned kErrorLogEntries = 64;

// The page's seed: the device GUID and the page id.
uint64_t pageSeed(const Device& device, uint8_t lid);

LogPageResult errorLogPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult firmwareSlotPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult smartPage(CommandContext& ctx, uint64_t offset, uint32_t length);
// Every message-log page (its id chooses the seed).
LogPageResult deviceLogPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult ioTracePage(CommandContext& ctx, uint64_t offset, uint32_t length);

}  // namespace sim
