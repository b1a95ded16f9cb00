/*
 * Runs the reporter's start-up: the caller's callback fills the options, the report folder is
 * made, the crash handlers are installed, and reports already in the folder become upload items.
 * Each one is read, given its process's log lines, passed through the hook and turned into JSON
 * before CrashUploader takes the batch to its own thread. The handlers go in before old reports
 * are touched, so that a crash while handling those can be recorded too.
 */
#include "platform/crash/CrashReporter.h"

#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashDiagnostics.h"
#include "platform/crash/CrashDsn.h"
#include "platform/crash/CrashErrors.h"
#include "platform/crash/CrashHandler.h"
#include "platform/crash/CrashReport.h"
#include "platform/crash/CrashUploader.h"
#include "platform/filemanager/SystemFolders.h"
#include "platform/oslog/OSLog.h"

#include <chrono>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

namespace platform::crash {
namespace {

namespace fs = std::filesystem;
constexpr size_t kMaxLogLines = 50;

CrashIdentity identity()
{
    // A failed lookup does not stop the others. The host buffer is zeroed and its last byte is
    // withheld from gethostname(), so even a cut-off name stays terminated.
    CrashIdentity id;
    std::error_code ec;
    id.program = fs::read_symlink("/proc/self/exe", ec).string();
    id.version = bundle::infoString("CFBundleShortVersionString").value_or("");
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        id.serverName = host;
    if (const passwd* pw = ::getpwuid(::getuid()))
        id.user = pw->pw_name;
    return id;
}

// The crashed process's last log messages, from the unified log's store.
std::vector<std::string> lastLogLines(const CrashEvent& event)
{
    oslog::Query query;
    query.since = std::chrono::system_clock::from_time_t(event.timestamp) - std::chrono::hours(24);
    query.process = fs::path(event.program).filename().string();
    std::vector<std::string> lines;
    for (const oslog::Record& r : oslog::query(query)) {
        // Other runs of the program share its name, so the pid picks the crashed one. The
        // timestamp counts whole seconds and the limit lies one second later: a crash stored as
        // 1000 still gets a message logged at 1000.7, but not one at 1001.2.
        if (r.pid == event.pid && r.time <= std::chrono::system_clock::from_time_t(event.timestamp + 1))
            lines.push_back(r.message);
    }
    // Drops from the front: of 70 lines the first 20 go and 50 stay.
    if (lines.size() > kMaxLogLines)
        lines.erase(lines.begin(), lines.end() - kMaxLogLines);
    return lines;
}

void sendPending(const std::string& folder, const Options& options, const CrashDiagnostics& diagnostics)
{
    const std::vector<std::string> pending = CrashReport::pending(folder);
    if (pending.empty())
        return;
    // The DSN is settled before any report is read, so the hook is not called for reports that
    // could not be sent anyway.
    if (options.dsn.empty()) {
        diagnostics.write(DiagnosticLevel::info, std::to_string(pending.size()) + " report(s) kept local: no DSN");
        return;
    }
    auto dsn = CrashDsn::parse(options.dsn);
    if (!dsn) {
        diagnostics.write(DiagnosticLevel::error, dsn.error() + "; the reports stay local");
        return;
    }
    std::vector<CrashUploader::Item> items;
    for (const std::string& path : pending) {
        auto report = CrashReport::read(path);
        if (!report) {
            diagnostics.write(DiagnosticLevel::warning, "unreadable report " + fs::path(path).filename().string());
            continue;
        }
        // Attached before the hook runs, so that the hook can inspect or trim the log lines as
        // well.
        report->event.logs = lastLogLines(report->event);
        std::optional<CrashEvent> event = options.beforeSend ? options.beforeSend(report->event) : report->event;
        if (!event) {
            // Dropped by the program's hook: it is never to leave this machine.
            std::error_code ec;
            fs::remove(path, ec);
            continue;
        }
        // The body comes from the event the hook returned, while the file keeps its old contents.
        // A report whose sending fails therefore passes through the hook again at the next start.
        items.push_back({path, event->toJson().dump()});
    }
    if (!items.empty())
        CrashUploader::send(std::move(items), std::move(*dsn), diagnostics);
}

}  // namespace

std::optional<std::string> reportsDirectory()
{
    auto support = filemanager::applicationSupportDirectory();
    if (!support)
        return std::nullopt;
    return (fs::path(*support) / "quiven" / "CrashReports").string();
}

void start(const std::function<void(Options&)>& configure)
{
    Options options;
    if (configure)
        configure(options);
    const CrashDiagnostics diagnostics(options);
    if (options.appHangTracking)
        diagnostics.write(DiagnosticLevel::info, "app-hang tracking is not available");

    auto folder = reportsDirectory();
    std::error_code ec;
    // The comma operator makes the folder first and then tests it. The second call overwrites ec,
    // so what decides is whether a folder is there in the end, not how the creation went.
    if (!folder || (fs::create_directories(*folder, ec), !fs::is_directory(*folder, ec))) {
        diagnostics.write(DiagnosticLevel::error, "no folder for crash reports; crashes are not recorded");
        return;
    }
    // Mode 0700, set on an existing folder too: reports carry log messages and the user's name.
    fs::permissions(*folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    const CrashIdentity id = identity();
    if (!CrashHandler::install(*folder, id))
        diagnostics.write(DiagnosticLevel::error, "the crash handlers could not be installed");
    keepErrorsIn(*folder, id);
    sendPending(*folder, options, diagnostics);
}

bool isSending()
{
    return CrashUploader::isSending();
}

bool flush(std::chrono::milliseconds timeout)
{
    return CrashUploader::wait(timeout);
}

}  // namespace platform::crash
