/*
 * Builds the command that fetches the Thunderbolt report, letting the environment choose the
 * executable ahead of the bundled one.
 */
#include "faultsmanager/SystemProfilerCommand.h"

#include "platform/bundle/Bundle.h"

#include <cstdlib>

namespace quiven {

SystemProfilerCommand SystemProfilerCommand::standard()
{
    SystemProfilerCommand command;
    // A variable that is set but empty counts as unset.
    if (const char* path = std::getenv("QUIVEN_SYSTEM_PROFILER"); path && *path)
        command.executable = path;
    else
        command.executable = platform::bundle::bundleDirectory() + "/quiven-system-profiler";
    return command;
}

std::vector<std::string> SystemProfilerCommand::arguments() { return {"-json", "SPThunderboltDataType"}; }

}  // namespace quiven
