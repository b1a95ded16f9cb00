// Deleting saved diagnostic logs after a while.
#pragma once

#include <chrono>

namespace quiven {

// Deletes each entry of the log folder (hidden ones left alone, in name order) whose
// modification date lies more than `olderThan` seconds before `now`. The first error (listing,
// reading a date, deleting) ends the run, leaving the entries not yet visited; it is logged as
// "cleanSavedLogs failed: ..." to appLog, as is a missing log folder.
void cleanSavedLogs(double olderThan, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Returns at once; one run of cleanSavedLogs on the shared background-quality queue.
void cleanSavedLogsInBackground(double olderThan);

}  // namespace quiven
