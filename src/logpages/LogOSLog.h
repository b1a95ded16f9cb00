// The excerpt of the host's unified log that a diagnostic capture stores as "host_oslog": every
// log message of the window whose sender (the image that logged it) contains the filter text,
// oldest first.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "logpages/PageCoding.h"
#include "security/JSONCoders.h"

namespace quiven {

// One collected log message. Not the platform's log entry type: ours, with its own JSON form.
struct OSLogEntry {
    std::optional<Date> date;
    std::optional<std::string> process;
    std::optional<std::string> sender;
    std::optional<std::string> subsystem;
    std::optional<std::string> msg;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("date", s.date);
        v("process", s.process);
        v("sender", s.sender);
        v("subsystem", s.subsystem);
        v("msg", s.msg);
    }
};

struct LogOSLog {
    std::optional<std::vector<OSLogEntry>> entries;

    // Reads the host's log store from `since` to its newest record and keeps the messages whose
    // sender contains `sender` (letter case counts). Every entry it makes has all five fields; a
    // text the store lacks is kept as empty text. Fails, with no partial list, when the store is
    // turned off (ENOENT) or cannot be read (the errno of opening it).
    static std::expected<LogOSLog, std::error_code> collect(std::string_view sender, Date since);

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("entries", s.entries);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::OSLogEntry> : quiven::json::OptionalFieldsCoder<quiven::OSLogEntry> {};
template <>
struct quiven::json::Coder<quiven::LogOSLog> : quiven::json::OptionalFieldsCoder<quiven::LogOSLog> {};
