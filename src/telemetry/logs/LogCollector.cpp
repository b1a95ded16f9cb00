/*
 * Gathering runs step by step on the calling thread: each source hands back finished logs held in
 * memory or nothing at all, so a missing source costs only its own entries. Answers that come
 * through a callback, from the capture script or the driver, are turned into blocking waits with a
 * promise. Device pages that fail are noted in errorLogs_, which is not cleared between calls, so
 * a collector is meant for one capture. Saving is a separate, later step over the same logs and
 * reports its failures through its return value instead.
 */
#include "telemetry/logs/LogCollector.h"

#include "driver/wire.h"
#include "driverclient/DriverClient.h"
#include "faults/FaultCoding.h"
#include "foundation/host/AppLog.h"
#include "json/Json.h"
#include "foundation/logs/CaptureScript.h"
#include "foundation/logs/LogExport.h"
#include "foundation/logs/PanicReports.h"
#include "logpages/LogHost.h"
#include "logpages/LogOSLog.h"
#include "logpages/LogText.h"
#include "security/Utf8.h"
#include "cloud/devices/DevicesAPIClient.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace quiven {

namespace {

// 86400 s is 24 hours counted back from the moment of the call, not the current calendar day: a
// capture at 09:00 reaches back to 09:00 the day before.
constexpr auto kOneDay = std::chrono::seconds(86400);

// A name that stays one entry of the logs folder: a device GUID or report name holding "/" or
// starting with "." would write elsewhere or hide the file, so it gives no file at all.
bool isPlainFileName(const std::string& name)
{
    // The NUL test matters because the system's file calls end a path at the first NUL, so the
    // file opened would have a shorter name than the one checked.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// An empty file gives an empty string, not nullopt; callers that tell failure from emptiness rely
// on this. `error` is written only when nullopt is returned.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "read error";
        return std::nullopt;
    }
    return data;
}

// Written beside the target and moved over it, so a reader never sees half a file.
std::optional<std::string> writeAtomically(const std::string& path, const std::string& data)
{
    // The temporary sits in the target's own folder because a rename cannot cross file systems.
    // The process id keeps two processes apart: for "X_a" and process 412 it is "X_a.412.tmp". Two
    // threads of one process writing the same target would share it.
    const std::string temporary = path + fmt::format(".{}.tmp", ::getpid());
    {
        // The inner block ends the stream's life, and so closes the file, before the rename below.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return std::string(std::strerror(errno));
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Without the flush, bytes still in the stream's buffer would be written only on closing,
        // after the check below, and a full disk could pass as success.
        out.flush();
        if (!out) {
            // The removal gets an error code of its own so that a failed clean-up neither throws
            // nor hides the write error being reported.
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return std::string("write error");
        }
    }
    // With an error code the rename reports failure instead of throwing, and an existing target is
    // replaced in one step. On failure the old target is left as it was.
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return ec.message();
    }
    return std::nullopt;
}

}  // namespace

std::chrono::milliseconds LogCollector::pageTimeLimit()
{
    return captureTimeLimitSetting("QUIVEN_LOG_PAGE_TIME_LIMIT", std::chrono::seconds(120));
}

// A null `dataSource` is accepted: host logs are still gathered, the fault list is left out, and
// each chosen page is recorded as failed.
LogCollector::LogCollector(std::string fguid, std::string correlationID, std::string logFolder,
                           std::shared_ptr<DriverClient> dataSource, std::chrono::milliseconds pageLimit)
    : fguid_(std::move(fguid)), correlationID_(std::move(correlationID)), logFolder_(std::move(logFolder)),
      dataSource_(std::move(dataSource)), pageLimit_(pageLimit)
{
}

// With the id "X" and the name "a" the file is "X_a". The id in front keeps the files of different
// captures apart in one folder.
std::string LogCollector::hostFileName(const std::string& name) const
{
    return fmt::format("{}_{}", correlationID_, name);
}

std::vector<Log> LogCollector::collectLogs(const Filter& filter)
{
    std::vector<Log> logs;
    if (auto log = collectHostInfo())
        logs.push_back(std::move(*log));
    if (auto log = collectHostOSLog())
        logs.push_back(std::move(*log));
    if (auto reports = collectPanicReports())
        for (auto& log : *reports)
            logs.push_back(std::move(log));
    if (auto log = collectHostCapture())
        logs.push_back(std::move(*log));
    if (auto log = collectFaults())
        logs.push_back(std::move(*log));
    for (auto& log : collectControllerLogs(filter))
        logs.push_back(std::move(log));
    return logs;
}

// Like the other JSON logs here it carries no content type, and that is what makes the uploader
// send it as log data and not as a blob.
std::optional<Log> LogCollector::collectHostInfo()
{
    const LogType type = LogType::info();
    const std::string name = type.logName().description();
    return Log{type, name, json::encode(LogHost::build()), hostFileName(name), std::nullopt, std::nullopt};
}

std::optional<Log> LogCollector::collectHostOSLog()
{
    auto excerpt = LogOSLog::collect(
        "quiven", std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() - kOneDay));
    if (!excerpt)
        return std::nullopt;
    const LogType type = LogType::os();
    const std::string name = type.logName().description();
    return Log{type, name, json::encode(*excerpt), hostFileName(name), std::nullopt, std::nullopt};
}

// Nullopt means there were no recent reports. If there were some but none could be read, the
// result is an empty list. One bad report is logged and skipped without losing the others.
std::optional<std::vector<Log>> LogCollector::collectPanicReports()
{
    const auto reports = panicReports(std::chrono::system_clock::now() - kOneDay);
    if (reports.empty())
        return std::nullopt;
    std::vector<Log> logs;
    for (const auto& report : reports) {
        const std::string fileName = std::filesystem::path(report).filename().string();
        // The report's file name enters twice: with the id "X", a report "r.txt" gets the log name
        // "panic_r.txt" and the file name "X_panic_r.txt_r.txt".
        const std::string name = "panic_" + fileName;
        std::string error;
        auto text = readWholeFile(report, error);
        // The text is about to become a JSON string, which can carry only valid Unicode, so a
        // report with other bytes is dropped here and takes the same failure path as an unreadable
        // one.
        if (text && !isValidUtf8(std::string_view(*text))) {
            text.reset();
            error = "not UTF-8 text";
        }
        if (!text) {
            appLog().log(fmt::format("failed to encode crash report {}: {}\n", report, error));
            continue;
        }
        logs.push_back(Log{LogType::panic(), name, json::encode(LogText{std::move(*text)}),
                           fmt::format("{}_{}_{}", correlationID_, name, fileName), std::nullopt, std::nullopt});
    }
    return logs;
}

std::optional<Log> LogCollector::collectHostCapture()
{
    const LogType type = LogType::capture();
    const std::string name = type.logName().description();
    const std::string fileName = hostFileName(name);
    // The check has to come before the script runs, since the script creates the file itself and
    // saveLogs, which makes the same check for other logs, skips the archive.
    if (!isPlainFileName(fileName)) {
        appLog().log("failed to run host capture");
        return std::nullopt;
    }
    // The script ends itself at its own time limit, so its completion always comes.
    std::promise<std::optional<std::string>> archive;
    // The completion refers to the promise on this stack frame, so the wait below has no time
    // limit: returning before the completion ran would leave it with a dangling reference.
    auto answer = archive.get_future();
    runCaptureScript((std::filesystem::path(logFolder_) / fileName).string(),
                     [&archive](const std::optional<std::string>& path) { archive.set_value(path); });
    const auto path = answer.get();
    if (!path) {
        appLog().log("failed to run host capture");
        return std::nullopt;
    }
    std::string error;
    auto data = readWholeFile(*path, error);
    if (!data) {
        appLog().log("host capture returned no data");
        return std::nullopt;
    }
    // The archive is read back from disk so that the uploader can send it from memory. Its content
    // type routes it to the blob upload.
    return Log{type, name, std::move(*data), fileName, ContentTypes::quivenGenericCompressed, std::nullopt};
}

// A null driver client and a device without a fault list both give nullopt, while an empty fault
// list still gives a log.
std::optional<Log> LogCollector::collectFaults()
{
    const auto faults = dataSource_ ? dataSource_->getFaultsForDevice(fguid_) : std::nullopt;
    if (!faults)
        return std::nullopt;
    // Only the fault records are exported; the keys they are stored under are left out.
    std::vector<FaultInfo> records;
    for (const auto& [key, fault] : *faults)
        records.push_back(fault);
    const LogType type = LogType::faults();
    const std::string name = type.logName().description();
    return Log{type, name, json::encode(records), hostFileName(name), std::nullopt, std::nullopt};
}

// An empty filter picks no page at all, not every page. A page that fails is left out and the loop
// goes on with the next.
std::vector<Log> LogCollector::collectControllerLogs(const Filter& filter)
{
    std::vector<Log> logs;
    for (const auto& entry : ControllerLog::catalogue())
        if (filter && filter(entry))
            if (auto log = collectControllerLog(entry))
                logs.push_back(std::move(*log));
    return logs;
}

std::optional<Log> LogCollector::collectControllerLog(const ControllerLog& entry)
{
    // With the id "X", a page named "p" is saved as "X_log_p", while the core page becomes
    // "X-p.gz".
    std::string fileName = fmt::format("{}_log_{}", correlationID_, entry.name);
    std::optional<ContentTypes> contentType;
    std::optional<std::map<std::string, std::string>> metadata;
    // The core is handled as a blob, and the firmware version travels with it as metadata. Each
    // link to the version may be absent; then the core is still collected, just without metadata.
    // Nothing is compressed here: the bytes are passed on as the device gave them.
    if (entry.lid == DRIVER_LID_CORE) {
        fileName = fmt::format("{}-{}.gz", correlationID_, entry.name);
        contentType = ContentTypes::quivenCoreDumpCompressed;
        const auto fwinfo = dataSource_ ? dataSource_->getFWInfoForDevice(fguid_) : std::nullopt;
        if (fwinfo && fwinfo->qvn && fwinfo->qvn->version)
            metadata = std::map<std::string, std::string>{
                {std::string(DevicesAPIClient::rawValue(DevicesAPIClient::BlobMetadataSpecialKeys::quivenVersion)),
                 *fwinfo->qvn->version}};
    }
    // Returning nullopt from here lets each failing step log its reason, record the page and leave
    // in a single statement.
    const auto failed = [&](const std::string& why) {
        appLog().log("getLogPageForDevice failed: " + why);
        errorLogs_.push_back(ERR_LP_RETR_PREFIX + entry.name);
        return std::nullopt;
    };
    if (!dataSource_)
        return failed("no driver client");

    // The answer comes on the driver queue; the promise outlives a wait that gave up, so a late
    // answer lands in a record nobody reads.
    using Answer = std::pair<std::optional<std::vector<uint8_t>>, std::optional<LocalizedError>>;
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    dataSource_->getLogPageForDevice(fguid_, entry.lid, [answer](auto bytes, auto error) {
        answer->set_value({std::move(bytes), std::move(error)});
    });
    // The limit holds for each page separately: three silent pages at 120 s hold the capture for
    // six minutes. Waiting on the driver queue would block the very queue that brings the answer,
    // so each page would run into the limit.
    if (future.wait_for(pageLimit_) != std::future_status::ready)
        return failed(fmt::format("no answer in {} ms", pageLimit_.count()));
    // An error wins over any bytes that came with it, and an answer with zero bytes counts as a
    // failure too.
    auto [bytes, error] = future.get();
    if (error)
        return failed(error->localizedDescription());
    if (!bytes || bytes->empty())
        return failed("no data");
    // A content type is set only for the core, whose raw bytes must stay as they are; the other
    // pages are first turned into their export form.
    if (contentType)
        return Log{LogType::controller(entry.name), entry.name, std::string(bytes->begin(), bytes->end()), fileName,
                   contentType, metadata};
    auto exported = logPageExportData(entry, *bytes);
    if (!exported)
        return std::nullopt;
    return Log{LogType::controller(entry.name), entry.name, std::move(*exported), fileName, std::nullopt, std::nullopt};
}

// One log that cannot be written does not stop the rest, and the failures come back in the order
// of `logs`.
std::vector<std::string> LogCollector::saveLogs(const std::vector<Log>& logs)
{
    std::vector<std::string> failures;
    for (const auto& log : logs) {
        if (log.type == LogType::capture())
            continue;
        // A refused name is reported like a failed write, so the caller learns of it through the
        // same "save_" entry.
        if (!isPlainFileName(log.logFilePathComponent)) {
            failures.push_back(recordSaveFailure(log.name, "not a file name: " + log.logFilePathComponent));
            continue;
        }
        // A value here is the error text; nullopt means the file is in place.
        if (auto error = writeAtomically((std::filesystem::path(logFolder_) / log.logFilePathComponent).string(), log.data))
            failures.push_back(recordSaveFailure(log.name, *error));
    }
    return failures;
}

std::string LogCollector::recordSaveFailure(const std::string& name, const std::string& error)
{
    appLog().log(fmt::format("capture log {} data write failed: {}", name, error));
    return ERR_LP_SAVE_PREFIX + name;
}

}  // namespace quiven
