#include "logpages/ControllerLog.h"

#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quiven {
namespace {

using T = ControllerLogType;
constexpr bool Y = true;
constexpr bool N = false;

std::vector<ControllerLog> build()
{
    return {
        {0x01, "error", T::errlog, N, N, N},           {0x02, "smart", T::unsupported, N, N, N},
        {0x03, "fwslot", T::unsupported, N, N, N},     {0x04, "changedns", T::unsupported, N, N, N},
        {0x05, "cse", T::unsupported, N, N, N},        {0x06, "dst", T::unsupported, N, N, N},
        {0x07, "telemh", T::unsupported, N, N, N},     {0x08, "telemc", T::unsupported, N, N, N},
        {0x70, "discovery", T::unsupported, N, N, N},  {0x80, "resv", T::unsupported, N, N, N},
        {0x81, "sanitize", T::unsupported, N, N, N},   {0xC0, "daemon", T::syslog, Y, N, N},
        {0xC1, "system", T::syslog, Y, N, N},          {0xC2, "fwinfo", T::json, Y, Y, Y},
        {0xC3, "kernel_stats", T::json, Y, Y, N},      {0xC4, "port_stats", T::json, N, N, N},
        {0xC5, "host_port_stats", T::json, Y, N, N},   {0xC6, "ctlr_port_stats", T::json, Y, N, N},
        {0xC7, "host_ns_stats", T::json, Y, N, N},     {0xC8, "ctlr_ns_stats", T::json, Y, N, N},
        {0xC9, "pool_stats", T::json, Y, Y, N},        {0xCA, "bench", T::text, N, N, N},
        {0xCB, "trace", T::syslog, Y, N, N},           {0xCC, "therm", T::json, Y, Y, Y},
        {0xCD, "cpu", T::json, Y, N, N},               {0xCE, "job", T::json, Y, N, N},
        {0xCF, "fwfile", T::unsupported, N, N, N},     {0xD0, "nsinfo", T::json, Y, Y, Y},
        {0xD1, "raid", T::unsupported, N, N, N},       {0xD2, "host_port_errs", T::ioqlog, Y, N, N},
        {0xD3, "core", T::blob, Y, N, Y},              {0xD4, "udev_stats", T::json, Y, N, N},
        {0xD5, "fwconf", T::text, N, N, N},            {0xD6, "mem", T::text, Y, N, N},
        {0xD7, "hwconf", T::json, Y, Y, Y},            {0xD8, "host_port_info", T::json, Y, Y, Y},
        {0xD9, "ctlr_port_info", T::json, Y, Y, Y},    {0xDA, "space", T::json, Y, Y, N},
        {0xDB, "fault", T::text, Y, N, Y},             {0xDC, "power", T::syslog, Y, Y, N},
        {0xDD, "event", T::syslog, Y, N, Y},           {0xDE, "fm", T::json, Y, N, Y},
        {0xDF, "fru", T::json, Y, Y, Y},               {0xE0, "root", T::unsupported, N, N, N},
        {0xE1, "fwlist", T::text, Y, N, N},            {0xE2, "profile", T::unsupported, N, N, N},
        {0xE3, "nsstat", T::json, Y, Y, N},            {0xE4, "jobout", T::text, N, N, N},
        {0xE5, "pcie_info", T::json, Y, N, N},         {0xE6, "metadata", T::unsupported, N, N, N},
        {0xE7, "scoreboard", T::unsupported, N, N, N}, {0xE8, "defect", T::unsupported, N, N, N},
        {0xE9, "media", T::json, Y, N, N},             {0xEA, "project", T::json, Y, Y, N},
        {0xEB, "ble", T::json, Y, N, Y},
    };
}

}  // namespace

std::span<const ControllerLog> ControllerLog::catalogue()
{
    static const platform::oslog::Immortal<std::vector<ControllerLog>> entries(build());
    return *entries;
}

std::optional<ControllerLog> ControllerLog::lookup(uint8_t lid)
{
    for (const auto& e : catalogue())
        if (e.lid == lid)
            return e;
    return std::nullopt;
}

ControllerLog ControllerLog::forRead(uint8_t lid, std::optional<ControllerLogType> kind)
{
    if (kind)
        return {lid, "unknown", *kind, false, false, false};
    if (auto e = lookup(lid))
        return *e;
    return {lid, "unknown", ControllerLogType::unsupported, false, false, false};
}

std::span<const uint8_t> ControllerLog::pageBytes(std::span<const uint8_t> buffer) const
{
    if (type != ControllerLogType::text && type != ControllerLogType::json)
        return buffer;
    const void* nul = std::memchr(buffer.data(), 0, buffer.size());
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - buffer.data()) : buffer.size();
    return buffer.first(n);
}

}  // namespace quiven
