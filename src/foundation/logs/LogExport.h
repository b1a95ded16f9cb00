// The form in which raw device log pages are saved and uploaded.
#pragma once

#include "logpages/ControllerLog.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quiven {

// A dumper of the driver command library: (page, length, output or null, place of the output
// size) -> 0 on success, having stored the size its text needs with the NUL.
using LogDumper = int (*)(const void* input, size_t length, char* output, size_t* outputSize);

// True when the lower-case name is one of "host_port_stats", "ctlr_port_stats",
// "host_ns_stats", "ctlr_ns_stats" and "pool_stats".
bool isStatsLogName(std::string_view name);

// By the page's type: the device-log or I/O-trace dumper's JSON text (syslog, ioqlog); the page
// as UTF-8 text in {"text": ...} (text); the bytes unchanged (json). Nothing for the other types,
// a text page that is not valid UTF-8, or a dumper that fails.
std::optional<std::string> logPageExportData(const ControllerLog& log, std::span<const uint8_t> data);

// The dumper's text over a copy of the page, without its NUL; nothing when the dumper fails.
std::optional<std::string> exportWithDumper(std::span<const uint8_t> data, LogDumper dumper);

}  // namespace quiven
