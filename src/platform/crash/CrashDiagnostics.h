// The reporter's own messages: to stderr when the options ask for them (debug, from their level
// up), and warnings and errors to the unified log as well, so that a refused DSN or a failed
// upload is never silent.
#pragma once

#include "platform/crash/CrashOptions.h"

#include <string_view>

namespace platform::crash {

class CrashDiagnostics {
public:
    CrashDiagnostics() = default;
    explicit CrashDiagnostics(const Options& options) : debug_(options.debug), level_(options.diagnosticLevel) {}

    void write(DiagnosticLevel level, std::string_view message) const;

private:
    bool debug_ = false;
    DiagnosticLevel level_ = DiagnosticLevel::debug;
};

}  // namespace platform::crash
