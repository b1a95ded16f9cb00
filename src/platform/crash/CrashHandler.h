// The signal handlers that write a local crash report. Everything the handler needs is prepared
// at install time, so that in the handler only async-signal-safe calls remain: it writes
// "<time>-<pid>.partial" into the reports folder and renames it to "<time>-<pid>.crash" when
// complete, then lets the signal end the process as it would have without the reporter.
#pragma once

#include <string>

namespace platform::crash {

struct CrashIdentity {
    std::string program;
    std::string version;
    std::string serverName;
    std::string user;
};

class CrashHandler {
public:
    // Handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate stack of the
    // calling thread (each other thread crashes on its own stack). The folder must exist. May be
    // called again; the latest folder and identity hold. False when a handler cannot be set.
    static bool install(const std::string& reportsFolder, const CrashIdentity& identity);
};

}  // namespace platform::crash
