// The local crash and error reports in the reports folder, as the signal handler and
// captureError write them.
#pragma once

#include "platform/crash/CrashEvent.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::crash {

struct CrashReport {
    std::string path;
    CrashEvent event;

    // The complete reports (".crash") in the folder, oldest first; partial ones are left alone.
    static std::vector<std::string> pending(const std::string& folder);
    // Reads one report; none when it is not one the handler wrote.
    static std::optional<CrashReport> read(const std::string& path);
};

}  // namespace platform::crash
