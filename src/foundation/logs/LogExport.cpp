/*
 * Turns a raw device log page into text, choosing the conversion by the page's type. Syslog and
 * I/O-trace pages go through exportWithDumper, which calls a C dumper twice, first for the size
 * and then for the text; the other types are wrapped, passed on unchanged or refused.
 */
#include "foundation/logs/LogExport.h"

#include "driver/nvme_log_dump.h"
#include "logpages/LogText.h"
#include "security/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace quiven {

namespace {

// Memory from aligned_alloc must be given back with free, not delete.
struct ExportBufferFree {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

bool isStatsLogName(std::string_view name)
{
    std::string lower(name);
    // The unsigned char parameter matters, since tolower is undefined for most negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* stats : {"host_port_stats", "ctlr_port_stats", "host_ns_stats", "ctlr_ns_stats", "pool_stats"})
        if (lower == stats)
            return true;
    return false;
}

std::optional<std::string> exportWithDumper(std::span<const uint8_t> data, LogDumper dumper)
{
    std::vector<uint8_t> input(data.begin(), data.end());
    size_t size = 0;
    // The null output asks only for the size, NUL included. Refusing 0 here also keeps size - 1
    // below from wrapping around.
    if (dumper(input.data(), input.size(), nullptr, &size) != 0 || size == 0)
        return std::nullopt;
    // A page-aligned, zero-filled buffer, as the dumpers' callers give them.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up: with 4096-byte
    // pages, 5000 becomes 8192.
    const size_t allocated = (size + page - 1) / page * page;
    std::unique_ptr<char, ExportBufferFree> output(static_cast<char*>(std::aligned_alloc(page, allocated)));
    if (!output)
        return std::nullopt;
    std::memset(output.get(), 0, allocated);
    size_t outputSize = size;
    if (dumper(input.data(), input.size(), output.get(), &outputSize) != 0)
        return std::nullopt;
    return std::string(output.get(), size - 1);
}

std::optional<std::string> logPageExportData(const ControllerLog& log, std::span<const uint8_t> data)
{
    switch (log.type) {
    case ControllerLogType::syslog: return exportWithDumper(data, device_log_to_doc);
    case ControllerLogType::ioqlog: return exportWithDumper(data, nvme_trace_to_doc);
    case ControllerLogType::text:
        // JSON strings must be valid Unicode text, so a page with broken UTF-8 is refused rather
        // than altered.
        if (!isValidUtf8(data))
            return std::nullopt;
        return json::encode(LogText{std::string(data.begin(), data.end())});
    case ControllerLogType::json: return std::string(data.begin(), data.end());
    case ControllerLogType::errlog:
    case ControllerLogType::blob:
    case ControllerLogType::unsupported: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quiven
