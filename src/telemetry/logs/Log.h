// The records a diagnostic capture passes along: the kind of a captured log, one captured log,
// and the outcome of uploading a capture's logs.
#pragma once

#include "cloud/api/ContentTypes.h"
#include "telemetry/senders/Vorcast.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

// One kind of log a capture can hold: a controller log page of the device (named as in the
// controller's catalogue) or one of the host's logs.
class LogType {
public:
    enum class Kind { controller, info, os, panic, capture, faults };

    static LogType controller(std::string name) { return LogType(Kind::controller, std::move(name)); }
    static LogType info() { return LogType(Kind::info); }
    static LogType os() { return LogType(Kind::os); }
    static LogType panic() { return LogType(Kind::panic); }
    static LogType capture() { return LogType(Kind::capture); }
    static LogType faults() { return LogType(Kind::faults); }

    Kind kind() const { return kind_; }
    // The catalogue name of a controller page; empty for the host's logs.
    const std::string& pageName() const { return pageName_; }

    // The telemetry name: "qvn.log" and the page's name for a controller page, "host.log" and
    // "host_info", "host_oslog", "host_panic", "host_capture" or "host_faults" for the host's.
    VorcastLogName logName() const;

    // Same kind, and for controller pages the same page.
    bool operator==(const LogType&) const = default;

private:
    explicit LogType(Kind kind, std::string pageName = {}) : kind_(kind), pageName_(std::move(pageName)) {}

    Kind kind_;
    std::string pageName_;
};

// One captured log.
struct Log {
    LogType type;
    // The page's name for a controller page; the telemetry name's description ("host.log.host_info")
    // for a host log.
    std::string name;
    std::string data;
    // The log's file name in the capture's folder.
    std::string logFilePathComponent;
    // The upload's media type: the host capture archive and the device's compressed core only.
    std::optional<ContentTypes> contentType;
    // Extra upload metadata: the core's firmware version only.
    std::optional<std::map<std::string, std::string>> metadata;
};

// The outcome of uploading a capture's logs: the logs that were sent, and "send_" and the log's
// name for each that was not.
struct LogUploaderResult {
    std::vector<Log> logs;
    std::vector<std::string> errors;
};

}  // namespace quiven
