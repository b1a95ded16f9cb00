// The host's kernel panic reports, for a diagnostic capture.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quiven {

// Every regular file below the system's "Library/Logs/DiagnosticReports" (hidden entries left
// out, folders in name order) whose path contains "panic" in any case and which was created
// strictly after `since` (its birth time where the file system keeps one, else its modification
// time). Empty when the folder cannot be read; an entry that cannot be read is skipped.
std::vector<std::string> panicReports(std::chrono::system_clock::time_point since);

}  // namespace quiven
