#include "platform/session/CommandLine.h"

#include <cstdlib>
#include <string_view>

namespace platform::session {

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::optional<StandardOption> standardOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h")
            return StandardOption::help;
        if (argument == "--version")
            return StandardOption::version;
    }
    return std::nullopt;
}

bool hasDisplay() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"); }

}  // namespace platform::session
