#include "sim/logpages/BinaryPages.h"

#include "sim/pages/pages.h"

#include "driver/wire.h"

#include <algorithm>
#include <cstring>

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

constexpr size_t kFirmwareSlotBytes = 512;
constexpr size_t kSlotRevisionOffset = 8;  // FRS1; FRS2-FRS7 follow, 8 bytes each

unsigned errorCount(const Device& d) { return unsigned(3 + pageSeed(d, 0x01) % 12); }

// The error log of the device: I/O errors on its namespaces, at LBAs inside them.
std::vector<uint8_t> errorLog(const Device& d)
{
    std::vector<pages::NamespaceExtent> extents;
    for (const auto& ns : d.namespaces)
        extents.push_back({ns.nsid, ns.blocks});
    std::vector<uint8_t> page(kErrorLogEntries * kErrorEntryBytes);
    pages::fillErrorLog(page, errorCount(d), pageSeed(d, 0x01), &extents);
    return page;
}

// Entries of the error log whose status is a media error (status code type 2).
uint64_t mediaErrors(const std::vector<uint8_t>& log)
{
    uint64_t n = 0;
    for (size_t at = 0; at + kErrorEntryBytes <= log.size(); at += kErrorEntryBytes) {
        uint16_t status = uint16_t(log[at + 12] | log[at + 13] << 8);  // SCT in bits 9-11
        if ((status >> 9 & 7) == 2)
            ++n;
    }
    return n;
}

std::vector<uint8_t> buildErrorLog(CommandContext& ctx) { return errorLog(ctx.device); }

// One slot: firmware commit replaces the running image in slot 1, which stays the active one;
// a committed image waiting for the subsystem reset is announced as slot 1 at the next reset.
std::vector<uint8_t> buildFirmwareSlots(CommandContext& ctx)
{
    const Device& d = ctx.device;
    std::vector<uint8_t> page(kFirmwareSlotBytes);
    page[0] = uint8_t(1 | (d.firmware.pending ? 1u << 4 : 0));
    const std::string& fr = d.firmware.pending ? d.firmware.pending->fr : d.fr;
    std::memset(page.data() + kSlotRevisionOffset, ' ', 8);
    std::memcpy(page.data() + kSlotRevisionOffset, fr.data(), std::min<size_t>(fr.size(), 8));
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
    // The thermal model's SSD readings: the composite is the hottest, the sensors the first eight.
    v.compositeKelvin = 0;
    for (int s = 1; s <= std::max(d.ssds, 1); ++s) {
        v.compositeKelvin = std::max(v.compositeKelvin, ssdKelvin(s));
        if (s <= 8)
            v.sensorKelvin.push_back(ssdKelvin(s));
    }
    v.criticalWarning = d.faults.empty() ? 0 : 1u << 2;  // reliability degraded while a fault stands
    v.percentUsed = uint8_t(1 + (seed >> 8) % 5);
    v.availableSpare = uint8_t(100 - v.percentUsed);
    v.powerOnHours = 200 + (seed >> 16) % 8000;
    v.powerCycles = 10 + (seed >> 32) % 400;
    // Data units of 512,000 bytes: what the namespaces hold, written about once and a half, read twice.
    v.dataUnitsWritten = written / 512'000 * 3 / 2 + (seed >> 40) % 1000;
    v.dataUnitsRead = written / 512'000 * 2 + (seed >> 48) % 1000;
    v.hostReads = d.io.reads;
    v.hostWrites = d.io.writes;
    v.errorEntries = errorCount(d);
    v.mediaErrors = mediaErrors(errorLog(d));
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
    uint64_t seed = pageSeed(ctx.device, DRIVER_LID_HOST_PORT_ERRS);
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

LogPageResult firmwareSlotPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return binaryPiece(ctx, offset, length, buildFirmwareSlots);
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
