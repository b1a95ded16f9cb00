/*
 * Gives an event its JSON form and a signal number its name.
 */
#include "platform/crash/CrashEvent.h"

#include <csignal>

namespace platform::crash {

nlohmann::json CrashEvent::toJson() const
{
    nlohmann::json j = {{"program", program},     {"version", version}, {"pid", pid},
                        {"timestamp", timestamp}, {"signal", signal},   {"signalName", signalName},
                        {"address", address},     {"serverName", serverName}, {"user", user},
                        {"backtrace", backtrace}, {"logs", logs}};
    // The key is absent, not empty, when there is no description, so a reader can tell an error
    // from a crash by its presence.
    if (!error.empty())
        j["error"] = error;
    return j;
}

std::string signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    // Signal 15, for example, gives "SIG15".
    default: return "SIG" + std::to_string(signal);
    }
}

}  // namespace platform::crash
