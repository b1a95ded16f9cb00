// What each program does with the command line before it starts anything: the standard options
// --help and --version, and the check that a windowed application has a display to open on.
#pragma once

#include <optional>
#include <string>

namespace platform::session {

// "--help" or "-h": the usage and options; "--version": the name and version. Either answer goes
// to standard output and the program ends with status 0 without starting anything.
enum class StandardOption { help, version };
std::optional<StandardOption> standardOption(int argc, char** argv);

// The answer to a standard option, when the command line holds one: `usage` or the line `version`
// written to standard output, and the status the program ends with (0); nothing otherwise.
std::optional<int> answerStandardOption(int argc, char** argv, const char* usage, const std::string& version);

// Whether a Qt application will find somewhere to show its windows: a display (DISPLAY or
// WAYLAND_DISPLAY) or a platform chosen with QT_QPA_PLATFORM (offscreen included).
bool hasDisplay();

}  // namespace platform::session
