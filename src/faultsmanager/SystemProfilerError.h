// Why a system-profiler run gave no topology: the process utility's failure (not started, output
// unreadable, a non-zero exit, stopped by the watchdog, or no output text: `dataEncoding`), or a
// document that does not decode.
#pragma once

#include "common/ProcessUtility.h"
#include "json/Json.h"

#include <optional>
#include <string>

namespace quiven {

struct SystemProfilerError {
    std::optional<ProcessFailure> process;
    std::optional<json::DecodeError> decoding;
    // The profiler's executable is not there at all (a host without the tool): said once, not at
    // every check.
    bool notInstalled = false;

    std::string localizedDescription() const;
};

}  // namespace quiven
