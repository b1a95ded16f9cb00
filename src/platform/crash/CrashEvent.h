// One crash, or one non-fatal error, as the reporter sends it: what the local report holds, with the program's log lines
// of its last run attached at the next start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::crash {

struct CrashEvent {
    std::string program;      // the executable's path
    std::string version;      // the bundle's short version, "" when it has none
    int64_t pid = 0;
    int64_t timestamp = 0;    // seconds since 1970 (UTC)
    int signal = 0;           // 0 for a non-fatal error
    std::string signalName;   // "SIGSEGV", ...; "" for a non-fatal error
    std::string error;        // a non-fatal error's description; "" for a crash
    std::string address;      // the faulting address, "0x" and 16 hexadecimal digits
    std::string serverName;   // the host's name
    std::string user;         // the user's login name
    std::vector<std::string> backtrace;  // one frame a line, innermost first
    std::vector<std::string> logs;       // the process's last unified-log messages

    nlohmann::json toJson() const;
    bool operator==(const CrashEvent&) const = default;
};

// "SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"; "SIG" and the number for another one.
std::string signalName(int signal);

}  // namespace platform::crash
