#include "sim/logpages/BinaryPages.h"

#include "sim/pages/pages.h"

#include <algorithm>

namespace sim {

namespace {

constexpr size_t kDeviceLogBytes = 64 * 1024;
constexpr size_t kTraceRecords = 256;
constexpr size_t kTraceRecordBytes = 48;
constexpr size_t kErrorEntryBytes = 64;
constexpr size_t kSmartBytes = 512;
// 2023-11-14 22:13:20 UTC, the clock the message logs start from before the seed's offset.
constexpr uint64_t kLogEpochUs = 1'700'000'000ull * 1'000'000;

uint8_t pageId(const CommandContext& ctx) { return ctx.sqe.cdw10 & 0xFF; }

LogPageResult binaryPiece(CommandContext& ctx, uint64_t offset, uint32_t length,
                          std::vector<uint8_t> (*build)(CommandContext&))
{
    return cachedPiece(ctx, pageId(ctx), offset, length, [&] {
        auto bytes = build(ctx);
        return std::string(bytes.begin(), bytes.end());
    });
}

std::vector<uint8_t> buildErrorLog(CommandContext& ctx)
{
    uint64_t seed = pageSeed(ctx.device, 0x01);
    std::vector<uint8_t> page(kErrorLogEntries * kErrorEntryBytes);
    pages::fillErrorLog(page, unsigned(3 + seed % 12), seed);
    return page;
}

std::vector<uint8_t> buildSmart(CommandContext& ctx)
{
    const Device& d = ctx.device;
    uint64_t seed = pageSeed(d, 0x02);
    uint64_t written = 0;
    for (const auto& ns : d.namespaces)
        written += ns.blocks * d.blockSize(ns);
    pages::SmartValues v;
    v.compositeKelvin = uint16_t(303 + seed % 12);
    v.criticalWarning = d.faults.empty() ? 0 : 1u << 2;  // reliability degraded while a fault stands
    v.percentUsed = uint8_t(1 + (seed >> 8) % 5);
    v.availableSpare = uint8_t(100 - v.percentUsed);
    v.powerOnHours = 200 + (seed >> 16) % 8000;
    v.powerCycles = 10 + (seed >> 32) % 400;
    // Data units of 512,000 bytes: what the namespaces hold, written about once and a half, read twice.
    v.dataUnitsWritten = written / 512'000 * 3 / 2 + (seed >> 40) % 1000;
    v.dataUnitsRead = written / 512'000 * 2 + (seed >> 48) % 1000;
    std::vector<uint8_t> page(kSmartBytes);
    pages::fillSmartPage(page, v);
    return page;
}

std::vector<uint8_t> buildDeviceLog(CommandContext& ctx)
{
    uint64_t seed = pageSeed(ctx.device, pageId(ctx));
    std::vector<uint8_t> page(kDeviceLogBytes);
    uint64_t start = kLogEpochUs + seed % (86'400ull * 365 * 1'000'000);
    pages::fillDeviceLog(page, unsigned(40 + seed % 120), seed, start);
    return page;
}

std::vector<uint8_t> buildIoTrace(CommandContext& ctx)
{
    uint64_t seed = pageSeed(ctx.device, 0xD2);
    std::vector<uint8_t> page(kTraceRecords * kTraceRecordBytes);
    pages::fillIoTrace(page, unsigned(100 + seed % 120), seed, 1'000'000'000 + seed % 1'000'000'000'000ull);
    return page;
}

}  // namespace

uint64_t pageSeed(const Device& device, uint8_t lid)
{
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a over the GUID text and the page id
    for (unsigned char c : device.fguid)
        h = (h ^ c) * 0x100000001B3ull;
    return (h ^ lid) * 0x100000001B3ull;
}

LogPageResult errorLogPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return binaryPiece(ctx, offset, length, buildErrorLog);
}

LogPageResult smartPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return binaryPiece(ctx, offset, length, buildSmart);
}

LogPageResult deviceLogPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return binaryPiece(ctx, offset, length, buildDeviceLog);
}

LogPageResult ioTracePage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return binaryPiece(ctx, offset, length, buildIoTrace);
}

}  // namespace sim
