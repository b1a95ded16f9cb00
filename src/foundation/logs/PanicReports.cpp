/*
 * Walks the system's diagnostic report folder depth first and gathers the paths of matching files
 * in one vector, which collectPanicReports passes on when it calls itself for a subfolder. No
 * report is opened: path, file type and time alone decide.
 */
#include "foundation/logs/PanicReports.h"

#include "platform/filemanager/SystemFolders.h"

#include <QtCore/QString>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace quiven {

namespace fs = std::filesystem;
using SystemTime = std::chrono::system_clock::time_point;

namespace {

SystemTime toTime(const struct statx_timestamp& t)
{
    auto since1970 = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(since1970));
}

void collectPanicReports(const fs::path& folder, SystemTime since, std::vector<std::string>& out)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().front() != '.')
            entries.push_back(it->path());
    // Directory order is unspecified; sorting makes the result repeatable, with a subfolder's
    // reports at the subfolder's place.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        struct statx st {};
        // Links are not followed, so a link counts as neither folder nor regular file: it is
        // skipped, and a link to a parent folder cannot cause endless recursion.
        if (::statx(AT_FDCWD, entry.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_BTIME, &st) != 0)
            continue;
        if (S_ISDIR(st.stx_mode)) {
            collectPanicReports(entry, since, out);
            continue;
        }
        // The whole path is searched, so a file in a subfolder named "Panics" matches whatever its
        // own name.
        if (!S_ISREG(st.stx_mode) ||
            !QString::fromStdString(entry.string()).contains(QStringLiteral("panic"), Qt::CaseInsensitive))
            continue;
        SystemTime created = toTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
        if (created > since)
            out.push_back(entry.string());
    }
}

}  // namespace

std::vector<std::string> panicReports(SystemTime since)
{
    std::vector<std::string> out;
    collectPanicReports(fs::path(platform::filemanager::systemRoot()) / "Library/Logs/DiagnosticReports", since, out);
    return out;
}

}  // namespace quiven
