// Where the reports of a program go: its DSN taken apart. Only https is accepted, since a
// report carries the program's backtrace and its key.
#pragma once

#include <expected>
#include <string>

namespace platform::crash {

struct CrashDsn {
    std::string endpoint;  // https://host[:port]/project
    std::string key;       // 32 lowercase hexadecimal digits

    // "https://<key>@<host>[:<port>]/<project number>"; otherwise why not.
    static std::expected<CrashDsn, std::string> parse(const std::string& dsn);
};

}  // namespace platform::crash
