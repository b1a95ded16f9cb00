// How the host's system profiler is run for its Thunderbolt report: the executable and the time
// it may take before the process utility's watchdog stops it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quiven {

struct SystemProfilerCommand {
    std::string executable;
    std::chrono::milliseconds timeout{4000};

    // The profiler named by $QUIVEN_SYSTEM_PROFILER, else the stand-in "quiven-system-profiler"
    // in the program's own folder; four seconds.
    static SystemProfilerCommand standard();
    // "-json", "SPThunderboltDataType".
    static std::vector<std::string> arguments();
};

}  // namespace quiven
