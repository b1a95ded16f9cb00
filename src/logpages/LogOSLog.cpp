#include "logpages/LogOSLog.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/oslog/OSLog.h"

namespace quiven {

std::expected<LogOSLog, std::error_code> LogOSLog::collect(std::string_view sender, Date since)
{
    namespace oslog = platform::oslog;
    const std::string dir = oslog::storeDirectory();
    if (dir.empty())
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    // A store that was never written to holds nothing yet; one we may not read is an error.
    std::error_code ec;
    if (std::filesystem::exists(dir, ec) && ::access(dir.c_str(), R_OK | X_OK) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));

    // The window start is a bound value of the query; the sender filter is matched here as a
    // plain substring test on each record's sender, so no text of it is ever interpreted.
    oslog::Query query;
    query.since = std::chrono::time_point_cast<std::chrono::system_clock::duration>(since);
    LogOSLog log;
    log.entries.emplace();
    for (auto& record : oslog::query(query)) {
        if (record.sender.find(sender) == std::string::npos)
            continue;
        OSLogEntry entry;
        entry.date = std::chrono::time_point_cast<std::chrono::microseconds>(record.time);
        entry.process = std::move(record.process);
        entry.sender = std::move(record.sender);
        entry.subsystem = std::move(record.subsystem);
        entry.msg = std::move(record.message);
        log.entries->push_back(std::move(entry));
    }
    return log;
}

}  // namespace quiven
