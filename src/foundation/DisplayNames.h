// The names and words under which every window, menu, alert and diagnostic text shows devices and
// containers, derived from the device's log-page records. Free functions without state, callable
// from any thread; each returns a fresh text.
#pragma once

#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/NSInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quiven {

// "FFFFFFFFFFFFFFFF-FFFFFF-FFFFFFFFFF": stands in for a missing device or container GUID.
const std::string& invalidGUID();

// The decimal units in which the user interface states capacities.
inline constexpr int64_t bytesPerGigabyte = 1'000'000'000;
inline constexpr int64_t bytesPerTerabyte = 1'000'000'000'000;

// The owner's name for the device unless it is absent or exactly "Untitled"; else the model's
// name when the platform text is exactly that of a known model; else "Untitled-" with the first
// five characters of the GUID text.
std::string deviceName(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                       std::string_view fguid);
// The container's name when present and not empty, else "Untitled-" with five GUID characters.
std::string containerName(const std::optional<NSInfo>& nsinfo, std::string_view guid);
// The model's name (by DeviceType, any case) and the capacity code that ends the model text,
// joined by a blank; "Unknown" unless both platform and model are present.
std::string productName(const std::optional<LogFWInfo>& fwinfo);
// "RAID-6" for 0, "RAID-0" for 2, else "LF = " and the value (also outside 0-255).
std::string protectionName(int64_t layoutFactor);
// The first "<digits>-<digits>.<digits>" of the firmware's version text with "-" turned into
// "." ("fw 2-1.17 rc" gives "2.1.17"); none without a version or a match.
std::optional<std::string> firmwareVersion(const std::optional<LogFWInfo>& fwinfo);

}  // namespace quiven
