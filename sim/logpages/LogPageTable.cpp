#include "sim/logpages/LogPageTable.h"

#include "sim/commands/AdminTable.h"
#include "sim/logpages/BinaryPages.h"

#include <algorithm>
#include <chrono>
#include <fmt/chrono.h>

namespace sim {

const std::array<LogPage, 256>& logPageTable()
{
    static const std::array<LogPage, 256> table = [] {
        std::array<LogPage, 256> t{};
        t[0xC2] = {true, "fwinfo", fwinfoPage};
        t[0xCE] = {true, "job", jobPage};
        t[0xC9] = {true, "pool_stats", poolStatsPage};
        t[0xCC] = {true, "therm", thermPage};
        t[0xD0] = {true, "nsinfo", nsinfoPage};
        t[0x01] = {true, "error", errorLogPage};
        t[0x02] = {true, "smart", smartPage};
        t[0x03] = {true, "fw_slot", firmwareSlotPage};
        for (uint8_t lid : {0xC0, 0xC1, 0xCB, 0xDC, 0xDD})
            t[lid] = {true, "syslog", deviceLogPage};
        t[0xD2] = {true, "host_port_errs", ioTracePage};
        t[0xD3] = {true, "core", corePage};
        for (int lid = 0xF0; lid <= 0xFF; ++lid)
            t[lid] = {true, "handoff", handoffLogPage};
        t[0xD7] = {true, "hwconf", hwconfPage};
        t[0xD8] = {true, "host_port_info", hostPortInfoPage};
        t[0xD9] = {true, "ctlr_port_info", ctlrPortInfoPage};
        t[0xDA] = {true, "space", spacePage};
        t[0xDE] = {true, "fm", faultPage};
        t[0xDF] = {true, "fru", fruPage};
        t[0xEA] = {true, "project", projectPage};
        t[0xEB] = {true, "ble", blePage};
        t[0xC3] = {true, "kernel_stats", kernelStatsPage};
        t[0xC5] = {true, "host_port_stats", hostPortStatsPage};
        t[0xC6] = {true, "ctlr_port_stats", ctlrPortStatsPage};
        t[0xC7] = {true, "host_ns_stats", hostNsStatsPage};
        t[0xC8] = {true, "ctlr_ns_stats", ctlrNsStatsPage};
        t[0xCD] = {true, "cpu", cpuPage};
        t[0xD4] = {true, "udev_stats", udevStatsPage};
        t[0xD6] = {true, "mem", memPage};
        t[0xDB] = {true, "fault", faultTextPage};
        t[0xE1] = {true, "fwlist", fwlistPage};
        t[0xE3] = {true, "nsstat", nsstatPage};
        t[0xE5] = {true, "pcie_info", pcieInfoPage};
        t[0xE9] = {true, "media", mediaPage};
        return t;
    }();
    return table;
}

std::string pageDate(int64_t secondsSince1970)
{
    auto t = std::chrono::sys_seconds(std::chrono::seconds(secondsSince1970));
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", t);
}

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
    armed_[{fguid, lid}] = Armed{std::move(text), std::max<uint64_t>(reads, 1)};
}

std::optional<std::string> LogPageCache::takeArmed(const std::string& fguid, uint8_t lid)
{
    std::lock_guard l(m_);
    auto it = armed_.find({fguid, lid});
    if (it == armed_.end())
        return std::nullopt;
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
    std::string fresh;
    if (offset == 0 || !page) {
        fresh = build();
        page = ctx.pages ? &ctx.pages->put(ctx.controller.cntlid, lid, std::move(fresh)) : &fresh;
    }
    LogPageResult r;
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

LogPageResult textPiece(CommandContext& ctx, uint8_t lid, const char* name, uint64_t offset, uint32_t length,
                        const std::function<std::string()>& build)
{
    return cachedPiece(ctx, lid, offset, length, [&] {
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
    uint64_t numd = (ctx.sqe.cdw10 >> 16) | (uint64_t{ctx.sqe.cdw11 & 0xFFFF} << 16);
    uint64_t length = (numd + 1) * 4;
    uint64_t offset = ctx.sqe.cdw12 | uint64_t{ctx.sqe.cdw13} << 32;
    // The shared check: dword-aligned offset, a length that fits the data buffer.
    if (offset % 4 != 0 || length > ctx.outCapacity)
        return {nvme::kInvalidField, 0};
    // An armed text (`inject page`) answers a read from its start, any page id; the read's
    // later pieces come from the page cache.
    std::optional<std::string> armed;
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
