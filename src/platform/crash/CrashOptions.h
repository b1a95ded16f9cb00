// The reporter's options, handed to the program's configuration callback at start.
#pragma once

#include "platform/crash/CrashEvent.h"

#include <functional>
#include <optional>
#include <string>

namespace platform::crash {

// The reporter's own diagnostic messages, by level.
enum class DiagnosticLevel { debug = 1, info = 2, warning = 3, error = 4, fatal = 5 };

struct Options {
    // https://<key>@<host>[:<port>]/<project>; "" keeps every report on this machine.
    std::string dsn;
    // Writes the reporter's diagnostic messages of diagnosticLevel or above to stderr.
    bool debug = false;
    DiagnosticLevel diagnosticLevel = DiagnosticLevel::debug;
    // Watching the main thread for hangs; this reporter has no such watch and only says so.
    bool appHangTracking = true;
    // Sees each event before it is sent: returns it (changed or not), or none to drop it. None
    // set: every event goes as it is.
    std::function<std::optional<CrashEvent>(CrashEvent)> beforeSend;
};

}  // namespace platform::crash
