/*
 * Passes one message on to up to two places: stderr follows the debug switch and its level, the
 * unified log looks at neither.
 */
#include "platform/crash/CrashDiagnostics.h"

#include "platform/oslog/Immortal.h"
#include "platform/oslog/OSLog.h"

#include <cstdio>
#include <string>

namespace platform::crash {

void CrashDiagnostics::write(DiagnosticLevel level, std::string_view message) const
{
    if (debug_ && level >= level_)
        std::fprintf(stderr, "[crash] %.*s\n", static_cast<int>(message.size()), message.data());
    if (level >= DiagnosticLevel::warning) {
        // Created at the first warning and reused for later messages.
        static const oslog::Immortal<oslog::Log> log(oslog::mainBundleIdentifier(), "crash");
        log->write(level >= DiagnosticLevel::error ? oslog::Type::Error : oslog::Type::Default,
                  "crash reporter: " + std::string(message));
    }
}

}  // namespace platform::crash
