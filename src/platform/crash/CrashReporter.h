// Stand-in for the crash and error reporter the programs start at launch. A crash (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT) leaves a local report in the application folder's
// "CrashReports"; at the next start each pending report goes through the before-send hook and,
// only when a DSN is set, is sent over HTTPS and deleted once received. Without a DSN the
// reports stay on this machine.
#pragma once

#include "platform/crash/CrashOptions.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform::crash {

// Hands default options to the callback, installs the handlers and sends what the last runs
// left. Call on the thread that starts the program (the main thread); a later call (a program
// that starts over) takes the new options.
void start(const std::function<void(Options&)>& configure);

// <Application Support>/quiven/CrashReports; none when Application Support is unknown.
std::optional<std::string> reportsDirectory();

// Whether pending reports are still being sent, and a wait for that to end.
bool isSending();
bool flush(std::chrono::milliseconds timeout);

}  // namespace platform::crash
