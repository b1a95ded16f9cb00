/*
 * Looks through the arguments for a standard option and answers it, and checks the environment for
 * a display. answerStandardOption leaves the search to standardOption and only prints; hasDisplay
 * stands apart from both.
 */
#include "platform/session/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform::session {

namespace {

// A variable set to the empty string counts as unset.
bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::optional<StandardOption> standardOption(int argc, char** argv)
{
    // The first match wins and other arguments are passed over: "x --version --help" gives
    // version.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h")
            return StandardOption::help;
        if (argument == "--version")
            return StandardOption::version;
    }
    return std::nullopt;
}

std::optional<int> answerStandardOption(int argc, char** argv, const char* usage, const std::string& version)
{
    const auto option = standardOption(argc, argv);
    if (!option)
        return std::nullopt;
    if (*option == StandardOption::help)
        std::fputs(usage, stdout);
    else
        std::printf("%s\n", version.c_str());
    return 0;
}

bool hasDisplay() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"); }

}  // namespace platform::session
