/*
 * Removes old entries from the log folder in two passes: it lists and sorts the visible entries,
 * then checks the age of one after another and deletes those that are too old. Listing ahead keeps
 * deletions from disturbing the iteration, and a listing error ends the run before anything is
 * deleted. The background variant queues the same run.
 */
#include "foundation/logs/SavedLogs.h"

#include "foundation/host/AppLog.h"
#include "foundation/logs/AppFolders.h"
#include "platform/dispatch/Dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quiven {

namespace fs = std::filesystem;
using SystemTime = std::chrono::system_clock::time_point;

namespace {

// The entry's own modification date (a link's, not its target's).
std::optional<SystemTime> modificationDate(const fs::path& path, std::string* error)
{
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME, &st) != 0) {
        *error = fmt::format("the date of \"{}\" could not be read: {}", path.filename().string(), std::strerror(errno));
        return std::nullopt;
    }
    // No date, but no error text either: the caller skips such an entry instead of ending the run.
    if (!(st.stx_mask & STATX_MTIME))
        return std::nullopt;
    auto since1970 = std::chrono::seconds(st.stx_mtime.tv_sec) + std::chrono::nanoseconds(st.stx_mtime.tv_nsec);
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(since1970));
}

}  // namespace

void cleanSavedLogs(double olderThan, SystemTime now)
{
    auto folder = logsDirectory();
    if (!folder) {
        appLog().log("cleanSavedLogs failed: log folder does not exist.");
        return;
    }
    auto fail = [](const std::string& why) { appLog().log("cleanSavedLogs failed: " + why); };
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().front() != '.')
            entries.push_back(it->path());
    if (ec)
        return fail(fmt::format("the folder \"{}\" could not be listed: {}", *folder, ec.message()));
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        std::string error;
        auto date = modificationDate(entry, &error);
        if (!error.empty())
            return fail(error);
        // The age must exceed the limit: with olderThan 86400, an entry exactly 86400 s old stays.
        if (!date || std::chrono::duration<double>(now - *date).count() <= olderThan)
            continue;
        // A folder goes with everything in it, judged by its own date and not by its files' dates;
        // a link is removed without its target.
        fs::remove_all(entry, ec);
        if (ec)
            return fail(fmt::format("\"{}\" could not be removed: {}", entry.filename().string(), ec.message()));
    }
}

void cleanSavedLogsInBackground(double olderThan)
{
    // The default for now is evaluated when the queued block runs, so time spent waiting counts
    // towards an entry's age.
    platform::dispatch::Queue::global(platform::dispatch::QoS::Background).async([olderThan] { cleanSavedLogs(olderThan); });
}

}  // namespace quiven
