/*
 * Answers Get Log Page: the command is decoded and checked once, then goes by page id to a handler
 * from the table, or to a text armed for the device, which takes precedence. Handlers that hand a
 * builder to jsonPiece or textPiece end in cachedPiece, which builds at offset 0 and cuts out the
 * piece asked for. LogPageCache keeps built pages per controller and armed texts per device under
 * one mutex. A read in pieces has to start at offset 0, or it continues the page cached before.
 */
#include "sim/logpages/LogPageTable.h"

#include "sim/commands/AdminTable.h"
#include "sim/logpages/BinaryPages.h"

#include "driver/wire.h"

#include <algorithm>
#include <chrono>
#include <fmt/chrono.h>

namespace sim {

const std::array<LogPage, 256>& logPageTable()
{
    // Built on the first call and shared afterwards. Ids not registered below keep supported false
    // and a null handler, which getLogPage refuses.
    static const std::array<LogPage, 256> table = [] {
        std::array<LogPage, 256> t{};
        auto page = [&t](uint8_t lid, LogPageHandler handler) {
            t[lid] = {true, driver_log_page_name(lid), handler};
        };
        page(DRIVER_LID_FWINFO, fwinfoPage);
        page(DRIVER_LID_JOB, jobPage);
        page(DRIVER_LID_POOL_STATS, poolStatsPage);
        page(DRIVER_LID_THERM, thermPage);
        page(DRIVER_LID_NSINFO, nsinfoPage);
        page(DRIVER_LID_ERROR, errorLogPage);
        page(DRIVER_LID_SMART, smartPage);
        page(DRIVER_LID_FWSLOT, firmwareSlotPage);
        for (uint8_t lid : {DRIVER_LID_DAEMON, DRIVER_LID_SYSTEM, DRIVER_LID_TRACE, DRIVER_LID_POWER, DRIVER_LID_EVENT})
            page(lid, deviceLogPage);
        page(DRIVER_LID_HOST_PORT_ERRS, ioTracePage);
        page(DRIVER_LID_CORE, corePage);
        // The counter is an int because a uint8_t wraps from 0xFF to 0 and could not pass a last
        // id of 0xFF.
        for (int lid = DRIVER_LID_HANDOFF_FIRST; lid <= DRIVER_LID_HANDOFF_LAST; ++lid)
            page(static_cast<uint8_t>(lid), handoffLogPage);
        page(DRIVER_LID_HWCONF, hwconfPage);
        page(DRIVER_LID_HOST_PORT_INFO, hostPortInfoPage);
        page(DRIVER_LID_CTLR_PORT_INFO, ctlrPortInfoPage);
        page(DRIVER_LID_SPACE, spacePage);
        page(DRIVER_LID_FM, faultPage);
        page(DRIVER_LID_FRU, fruPage);
        page(DRIVER_LID_PROJECT, projectPage);
        page(DRIVER_LID_BLE, blePage);
        page(DRIVER_LID_KERNEL_STATS, kernelStatsPage);
        page(DRIVER_LID_HOST_PORT_STATS, hostPortStatsPage);
        page(DRIVER_LID_CTLR_PORT_STATS, ctlrPortStatsPage);
        page(DRIVER_LID_HOST_NS_STATS, hostNsStatsPage);
        page(DRIVER_LID_CTLR_NS_STATS, ctlrNsStatsPage);
        page(DRIVER_LID_CPU, cpuPage);
        page(DRIVER_LID_UDEV_STATS, udevStatsPage);
        page(DRIVER_LID_MEM, memPage);
        page(DRIVER_LID_FAULT, faultTextPage);
        page(DRIVER_LID_FWLIST, fwlistPage);
        page(DRIVER_LID_NSSTAT, nsstatPage);
        page(DRIVER_LID_PCIE_INFO, pcieInfoPage);
        page(DRIVER_LID_MEDIA, mediaPage);
        return t;
    }();
    return table;
}

std::string pageDate(int64_t secondsSince1970)
{
    auto t = std::chrono::sys_seconds(std::chrono::seconds(secondsSince1970));
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", t);
}

// The pointer leads to the map's own string, so the next put for the same key changes the text
// behind it.
std::string* LogPageCache::find(uint16_t cntlid, uint8_t lid)
{
    std::lock_guard l(m_);
    auto it = pages_.find({cntlid, lid});
    return it == pages_.end() ? nullptr : &it->second;
}

std::string& LogPageCache::put(uint16_t cntlid, uint8_t lid, std::string page)
{
    std::lock_guard l(m_);
    return pages_[{cntlid, lid}] = std::move(page);
}

void LogPageCache::arm(const std::string& fguid, uint8_t lid, std::string text, uint64_t reads)
{
    std::lock_guard l(m_);
    // At least 1, because takeArmed decrements before it compares: a count of 0 would wrap to a
    // huge number.
    armed_[{fguid, lid}] = Armed{std::move(text), std::max<uint64_t>(reads, 1)};
}

std::optional<std::string> LogPageCache::takeArmed(const std::string& fguid, uint8_t lid)
{
    std::lock_guard l(m_);
    auto it = armed_.find({fguid, lid});
    if (it == armed_.end())
        return std::nullopt;
    // Armed with 2 reads, the first take leaves 1 and returns a copy; the second reaches 0, moves
    // the text out and drops the entry. The key is the device, so reads through any of its
    // controllers use up the same count.
    if (--it->second.reads > 0)
        return it->second.text;
    std::string text = std::move(it->second.text);
    armed_.erase(it);
    return text;
}

LogPageResult cachedPiece(CommandContext& ctx, uint8_t lid, uint64_t offset, uint32_t length,
                          const std::function<std::string()>& build)
{
    std::string* page = ctx.pages ? ctx.pages->find(ctx.controller.cntlid, lid) : nullptr;
    // Declared outside the branch because page points to it when the context has no cache; every
    // piece is then built anew.
    std::string fresh;
    if (offset == 0 || !page) {
        fresh = build();
        page = ctx.pages ? &ctx.pages->put(ctx.controller.cntlid, lid, std::move(fresh)) : &fresh;
    }
    LogPageResult r;
    // An offset equal to the size is a valid, empty piece; only one beyond it fails. For a 10-byte
    // page, offset 8 and length 4096 give 2 bytes.
    if (offset > page->size())
        return {nvme::kInvalidField, {}};
    size_t n = std::min<size_t>(length, page->size() - offset);
    r.bytes.assign(page->begin() + static_cast<ptrdiff_t>(offset), page->begin() + static_cast<ptrdiff_t>(offset + n));
    return r;
}

LogPageResult jsonPiece(CommandContext& ctx, uint8_t lid, uint64_t offset, uint32_t length,
                        PageJson (*build)(CommandContext&))
{
    return cachedPiece(ctx, lid, offset, length, [&] { return build(ctx).dump(); });
}

LogPageResult textPiece(CommandContext& ctx, uint8_t lid, uint64_t offset, uint32_t length,
                        const std::function<std::string()>& build)
{
    // The bytes are spoiled inside the builder, so the cached copy has them too and all pieces
    // agree. "abcd" becomes "ab", the two bad bytes, "cd".
    return cachedPiece(ctx, lid, offset, length, [&] {
        const char* name = driver_log_page_name(lid);
        std::string text = build();
        const auto& bad = ctx.device.settings.badText;
        // A lone continuation byte and a cut-off lead byte: no reader takes either as UTF-8.
        if (std::find(bad.begin(), bad.end(), name) != bad.end())
            text.insert(text.size() / 2, "\x80\xC3");
        return text;
    });
}

// GET_LOG_PG: page id in CDW10 bits 0-7, NUMD (dwords minus one) in CDW10 bits 16-31 and
// CDW11 bits 0-15, byte offset in CDW12-13. Completion dword 0 is the number of bytes returned.
CommandResult getLogPage(CommandContext& ctx)
{
    uint8_t lid = ctx.sqe.cdw10 & 0xFF;
    // Kept in 64 bits so that the plus one and times four cannot overflow before the capacity
    // check. CDW10 0x03FF0002 with CDW11 0 is page 2, NUMD 1023, length 4096.
    uint64_t numd = (ctx.sqe.cdw10 >> 16) | (uint64_t{ctx.sqe.cdw11 & 0xFFFF} << 16);
    uint64_t length = (numd + 1) * 4;
    uint64_t offset = ctx.sqe.cdw12 | uint64_t{ctx.sqe.cdw13} << 32;
    // The shared check: dword-aligned offset, a length that fits the data buffer.
    if (offset % 4 != 0 || length > ctx.outCapacity)
        return {nvme::kInvalidField, 0};
    // An armed text (`inject page`) answers a read from its start, any page id; the read's
    // later pieces come from the page cache.
    std::optional<std::string> armed;
    // Taken after the checks above, so a request they refuse uses up no armed read. Later pieces
    // have a nonzero offset and do not count as reads.
    if (offset == 0 && ctx.pages)
        armed = ctx.pages->takeArmed(ctx.device.fguid, lid);
    const LogPage& page = logPageTable()[lid];
    if (!armed && (!page.supported || !page.handler))
        return {nvme::kInvalidLogPage, 0};
    LogPageResult r = armed ? cachedPiece(ctx, lid, offset, static_cast<uint32_t>(length), [&] { return *armed; })
                            : page.handler(ctx, offset, static_cast<uint32_t>(length));
    if (r.status != nvme::kSuccess)
        return {r.status, 0};
    ctx.out = std::move(r.bytes);
    return {nvme::kSuccess, static_cast<uint32_t>(ctx.out.size())};
}

}  // namespace sim
