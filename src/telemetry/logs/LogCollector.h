// Gathers one capture's logs for one device: the host's description, its system log of the last
// day, its panic reports, the host capture script's archive, the device's faults and the device
// pages a filter picks from the controller's catalogue. Each becomes one `Log` in memory; the
// user's captures then write them into the logs folder. Used from one capture queue at a time,
// never the main thread or the driver queue: every step waits for the device or the script.
#pragma once

#include "logpages/ControllerLog.h"
#include "telemetry/logs/Log.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

class LogCollector {
public:
    static constexpr const char* ERR_LP_RETR_PREFIX = "retr_";
    static constexpr const char* ERR_LP_SAVE_PREFIX = "save_";

    // Picks the device pages a capture reads.
    using Filter = std::function<bool(const ControllerLog& entry)>;

    // The longest wait for one device page: the setting QUIVEN_LOG_PAGE_TIME_LIMIT in seconds
    // (environment), else 120 s. A page that answers later counts as failed and its answer is
    // dropped.
    static std::chrono::milliseconds pageTimeLimit();

    LogCollector(std::string fguid, std::string correlationID, std::string logFolder,
                 std::shared_ptr<DriverClient> dataSource, std::chrono::milliseconds pageLimit = pageTimeLimit());

    // Everything, in this order: host description, system log, panic reports, capture archive,
    // faults, then the chosen pages in catalogue order. Nothing is retried or cut short.
    std::vector<Log> collectLogs(const Filter& filter);

    // Writes each log (but the archive, which the script wrote itself) into the logs folder,
    // replacing a file of the same name whole. Returns "save_" and the name of each log that
    // could not be written.
    std::vector<std::string> saveLogs(const std::vector<Log>& logs);

    std::optional<Log> collectHostInfo();
    std::optional<Log> collectHostOSLog();
    // None when no report was made in the last day.
    std::optional<std::vector<Log>> collectPanicReports();
    std::optional<Log> collectHostCapture();
    // None when the device has no fault list (it is not attached).
    std::optional<Log> collectFaults();
    std::vector<Log> collectControllerLogs(const Filter& filter);
    std::optional<Log> collectControllerLog(const ControllerLog& entry);

    // Logs the failed write and returns "save_" and the name.
    std::string recordSaveFailure(const std::string& name, const std::string& error);

    // "retr_" and the page's name for each page that could not be read.
    const std::vector<std::string>& errorLogs() const { return errorLogs_; }

private:
    std::string hostFileName(const std::string& name) const;

    std::string fguid_;
    std::string correlationID_;
    std::string logFolder_;
    std::shared_ptr<DriverClient> dataSource_;
    std::chrono::milliseconds pageLimit_;
    std::vector<std::string> errorLogs_;
};

}  // namespace quiven
