// The diagnostic capture of the host: the "capture.sh" resource, started as a process of its
// own with the archive's path as its only argument, writes a gzip-compressed tar archive there.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quiven {

// Receives the archive's path, or nothing when the capture failed; called exactly once.
using CaptureCompletion = std::function<void(const std::optional<std::string>& archive)>;

// A time limit of a diagnostic capture's step from the environment setting `name` in seconds (a
// positive decimal number), else `fallback`.
std::chrono::milliseconds captureTimeLimitSetting(const char* name, std::chrono::milliseconds fallback);

// How long a capture may run before it is terminated: the setting QUIVEN_CAPTURE_TIME_LIMIT in
// seconds (environment), else 300 s.
std::chrono::milliseconds captureScriptTimeLimit();

// Starts the script with the single argument `output` + ".tgz" and returns. The completion gets
// that path when the script exits with status 0, else nothing; it runs on the process's own
// thread, or on the caller's thread before this returns when the script is missing or does not
// start. A script still running after the time limit is terminated with the processes it started,
// and ends in nothing. Its status and output (1 MiB of each pipe at most) are logged to appLog.
void runCaptureScript(const std::string& output, CaptureCompletion completion,
                      std::chrono::milliseconds timeLimit = captureScriptTimeLimit());

}  // namespace quiven
