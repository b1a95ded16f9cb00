// Log pages, dispatched from one table indexed by page id. Every handler has the same
// signature and sees only requests that passed the shared offset and length check; JSON pages
// are generated from the model when a read starts at offset 0 and served from a per-controller
// cache for the following pieces, so one read sees one consistent page.
#pragma once

#include "sim/commands/CommandContext.h"
#include "sim/model/RecordOrder.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

struct LogPageResult {
    uint16_t status = nvme::kSuccess;
    std::vector<uint8_t> bytes;  // the piece [offset, offset + length) or shorter at the end
};

using LogPageHandler = LogPageResult (*)(CommandContext& ctx, uint64_t offset, uint32_t length);

struct LogPage {
    bool supported = false;
    const char* name = nullptr;
    LogPageHandler handler = nullptr;
};

const std::array<LogPage, 256>& logPageTable();

// The pages last generated, keyed by controller and page id.
class LogPageCache {
public:
    std::string* find(uint16_t cntlid, uint8_t lid);
    std::string& put(uint16_t cntlid, uint8_t lid, std::string page);
    // The text the next `reads` reads of the device's page answer (at least one); a later arming
    // of the same page replaces it.
    void arm(const std::string& fguid, uint8_t lid, std::string text, uint64_t reads = 1);
    std::optional<std::string> takeArmed(const std::string& fguid, uint8_t lid);

private:
    struct Armed {
        std::string text;
        uint64_t reads = 1;
    };
    std::mutex m_;
    std::map<std::pair<std::string, uint8_t>, Armed> armed_;
    std::map<std::pair<uint16_t, uint8_t>, std::string> pages_;
};

// The piece of a page; the bytes are built by `build` at offset 0 (or when nothing is cached) and
// cached for later pieces.
LogPageResult cachedPiece(CommandContext& ctx, uint8_t lid, uint64_t offset, uint32_t length,
                          const std::function<std::string()>& build);
// The piece of a JSON page; the text is built by `build` at offset 0 and cached for later pieces.
LogPageResult jsonPiece(CommandContext& ctx, uint8_t lid, uint64_t offset, uint32_t length,
                        PageJson (*build)(CommandContext&));

// The piece of a statistics or text page built by `build` (cached as above). When the device's
// `settings.badText` names the page, its text is spoiled into invalid UTF-8 first.
LogPageResult textPiece(CommandContext& ctx, uint8_t lid, uint64_t offset, uint32_t length,
                        const std::function<std::string()>& build);

// A date-time as the pages write it: "2024-05-01T10:04:30Z".
std::string pageDate(int64_t secondsSince1970);

// Handlers (one page per file).
LogPageResult fwinfoPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult nsinfoPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult hwconfPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult corePage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult jobPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult handoffLogPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult poolStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult thermPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult hwconfPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult hostPortInfoPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult ctlrPortInfoPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult spacePage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult fruPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult projectPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult blePage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult faultPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult kernelStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult cpuPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult udevStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult nsstatPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult hostPortStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult ctlrPortStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult hostNsStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult ctlrNsStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult pcieInfoPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult mediaPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult memPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult faultTextPage(CommandContext& ctx, uint64_t offset, uint32_t length);
LogPageResult fwlistPage(CommandContext& ctx, uint64_t offset, uint32_t length);

// The model's unit names: "Fan<N>" for fans, "Rudevu<N>" for cooling modules, "SSD<N>".
std::vector<std::string> coolingUnitNames(const Device& d);
// The part and serial number of the SSD in the slot (1-based), as the unit "SSD<slot>": {pn, sn}.
PageJson ssdUnit(const Device& d, int slot);
bool isPortable(const Device& d);
// The thermal model: the reading of the SSD in the slot (1-based) in kelvin, and the thresholds
// the device warns at and treats as critical (Identify's WCTEMP and CCTEMP).
uint16_t ssdKelvin(int slot);
inline constexpr uint16_t kWarningKelvin = 343, kCriticalKelvin = 358;

}  // namespace sim
