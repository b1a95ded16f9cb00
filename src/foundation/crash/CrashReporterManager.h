// The one place where the programs choose the crash reporter's options. Each program starts the
// reporter with a callback that hands its options and the program's DSN to configure().
#pragma once

#include "platform/crash/CrashOptions.h"

#include <string>
#include <string_view>

namespace quiven {

class CrashReporterManager {
public:
    static CrashReporterManager& shared();

    // Sets, in this order: the DSN, debug on, diagnostic level info, app-hang tracking off and a
    // before-send hook that scrubs each event (CrashEventScrubber::current()). Every other
    // option keeps the reporter's default.
    void configure(platform::crash::Options& options, const std::string& dsn) const;

    // The program's DSN: the launch option "crashDSN", else $QUIVEN_CRASH_DSN; else, for a
    // program with a public key of its own (32 lowercase hexadecimal digits) and the reporter's
    // ingest endpoint configured (the launch option "crashEndpoint", else $QUIVEN_CRASH_ENDPOINT:
    // "https://host[:port]/project"), that key at that endpoint; else "" (reports stay on this
    // machine).
    static std::string dsnSetting(std::string_view ownKey = {});

    // Starts the reporter with configure() and dsnSetting(ownKey).
    static void start(std::string_view ownKey = {});

private:
    CrashReporterManager() = default;
};

}  // namespace quiven
