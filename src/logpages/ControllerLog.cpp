/*
 * Holds a fixed table of log pages and answers what kind of content a page has and which captures
 * read it. The first call to catalogue() turns the rows into entries carrying the driver's page
 * names. lookup() scans those entries, and forRead() turns to lookup() only when the caller names
 * no kind. The type of the resulting entry then decides in pageBytes() how much of a read buffer
 * counts as content.
 */
#include "logpages/ControllerLog.h"

#include "driver/wire.h"
#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace quiven {
namespace {

using T = ControllerLogType;
constexpr bool Y = true;
constexpr bool N = false;

// A row of the catalogue: the page, its kind of content, and whether an on-demand, a periodic and
// a fault capture read it. The name is the page's own.
struct Row {
    uint8_t lid;
    ControllerLogType type;
    bool onDemand, periodic, onFault;
};

// The flags stand in the order on demand, periodic, fault: DRIVER_LID_CORE is read on demand and
// on a fault, but not periodically. Every row with a periodic or fault flag also has the on-demand
// one, and unsupported rows have none. Keep ids unique, since lookup() stops at the first match.
constexpr Row kRows[] = {
    {DRIVER_LID_ERROR, T::errlog, N, N, N},
    {DRIVER_LID_SMART, T::unsupported, N, N, N},
    {DRIVER_LID_FWSLOT, T::unsupported, N, N, N},
    {DRIVER_LID_CHANGEDNS, T::unsupported, N, N, N},
    {DRIVER_LID_CSE, T::unsupported, N, N, N},
    {DRIVER_LID_DST, T::unsupported, N, N, N},
    {DRIVER_LID_TELEMH, T::unsupported, N, N, N},
    {DRIVER_LID_TELEMC, T::unsupported, N, N, N},
    {DRIVER_LID_DISCOVERY, T::unsupported, N, N, N},
    {DRIVER_LID_RESV, T::unsupported, N, N, N},
    {DRIVER_LID_SANITIZE, T::unsupported, N, N, N},
    {DRIVER_LID_DAEMON, T::syslog, Y, N, N},
    {DRIVER_LID_SYSTEM, T::syslog, Y, N, N},
    {DRIVER_LID_FWINFO, T::json, Y, Y, Y},
    {DRIVER_LID_KERNEL_STATS, T::json, Y, Y, N},
    {DRIVER_LID_PORT_STATS, T::json, N, N, N},
    {DRIVER_LID_HOST_PORT_STATS, T::json, Y, N, N},
    {DRIVER_LID_CTLR_PORT_STATS, T::json, Y, N, N},
    {DRIVER_LID_HOST_NS_STATS, T::json, Y, N, N},
    {DRIVER_LID_CTLR_NS_STATS, T::json, Y, N, N},
    {DRIVER_LID_POOL_STATS, T::json, Y, Y, N},
    {DRIVER_LID_BENCH, T::text, N, N, N},
    {DRIVER_LID_TRACE, T::syslog, Y, N, N},
    {DRIVER_LID_THERM, T::json, Y, Y, Y},
    {DRIVER_LID_CPU, T::json, Y, N, N},
    {DRIVER_LID_JOB, T::json, Y, N, N},
    {DRIVER_LID_FWFILE, T::unsupported, N, N, N},
    {DRIVER_LID_NSINFO, T::json, Y, Y, Y},
    {DRIVER_LID_RAID, T::unsupported, N, N, N},
    {DRIVER_LID_HOST_PORT_ERRS, T::ioqlog, Y, N, N},
    {DRIVER_LID_CORE, T::blob, Y, N, Y},
    {DRIVER_LID_UDEV_STATS, T::json, Y, N, N},
    {DRIVER_LID_FWCONF, T::text, N, N, N},
    {DRIVER_LID_MEM, T::text, Y, N, N},
    {DRIVER_LID_HWCONF, T::json, Y, Y, Y},
    {DRIVER_LID_HOST_PORT_INFO, T::json, Y, Y, Y},
    {DRIVER_LID_CTLR_PORT_INFO, T::json, Y, Y, Y},
    {DRIVER_LID_SPACE, T::json, Y, Y, N},
    {DRIVER_LID_FAULT, T::text, Y, N, Y},
    {DRIVER_LID_POWER, T::syslog, Y, Y, N},
    {DRIVER_LID_EVENT, T::syslog, Y, N, Y},
    {DRIVER_LID_FM, T::json, Y, N, Y},
    {DRIVER_LID_FRU, T::json, Y, Y, Y},
    {DRIVER_LID_ROOT, T::unsupported, N, N, N},
    {DRIVER_LID_FWLIST, T::text, Y, N, N},
    {DRIVER_LID_PROFILE, T::unsupported, N, N, N},
    {DRIVER_LID_NSSTAT, T::json, Y, Y, N},
    {DRIVER_LID_JOBOUT, T::text, N, N, N},
    {DRIVER_LID_PCIE_INFO, T::json, Y, N, N},
    {DRIVER_LID_METADATA, T::unsupported, N, N, N},
    {DRIVER_LID_SCOREBOARD, T::unsupported, N, N, N},
    {DRIVER_LID_DEFECT, T::unsupported, N, N, N},
    {DRIVER_LID_MEDIA, T::json, Y, N, N},
    {DRIVER_LID_PROJECT, T::json, Y, Y, N},
    {DRIVER_LID_BLE, T::json, Y, N, Y},
};

// Copies the rows in table order, so the ascending id order of the catalogue rests on the order of
// kRows.
std::vector<ControllerLog> build()
{
    std::vector<ControllerLog> entries;
    entries.reserve(std::size(kRows));
    for (const Row& r : kRows)
        entries.push_back({r.lid, driver_log_page_name(r.lid), r.type, r.onDemand, r.periodic, r.onFault});
    return entries;
}

}  // namespace

std::span<const ControllerLog> ControllerLog::catalogue()
{
    // A local static is initialised once, even when several threads make the first call together.
    // The returned span is a view into this one vector, not a copy.
    static const platform::oslog::Immortal<std::vector<ControllerLog>> entries(build());
    return *entries;
}

// Scans from the first entry and returns a copy, so a caller can change the result without
// touching the shared catalogue.
std::optional<ControllerLog> ControllerLog::lookup(uint8_t lid)
{
    for (const auto& e : catalogue())
        if (e.lid == lid)
            return e;
    return std::nullopt;
}

ControllerLog ControllerLog::forRead(uint8_t lid, std::optional<ControllerLogType> kind)
{
    // A given kind wins even for an id in the table: DRIVER_LID_SMART with json yields a json
    // entry, not the table's unsupported one.
    if (kind)
        return {lid, "unknown", *kind, false, false, false};
    if (auto e = lookup(lid))
        return *e;
    // The id is kept although the table lacks it, so bufferSize() still works on the entry and
    // gives 1 MiB.
    return {lid, "unknown", ControllerLogType::unsupported, false, false, false};
}

std::span<const uint8_t> ControllerLog::pageBytes(std::span<const uint8_t> buffer) const
{
    // For the other kinds a zero byte does not end the content, so nothing is cut off.
    if (type != ControllerLogType::text && type != ControllerLogType::json)
        return buffer;
    // With 10 bytes and the first zero at index 4, n is 4 and the NUL is left out; without a zero,
    // n is 10. The result points into the caller's buffer and is valid only as long as that is.
    const void* nul = std::memchr(buffer.data(), 0, buffer.size());
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - buffer.data()) : buffer.size();
    return buffer.first(n);
}

}  // namespace quiven
