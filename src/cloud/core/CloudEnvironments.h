// The environment table: the addresses and client id of each cloud environment. It ships as
// "environments.json" in the package's resource bundle; QUIVEN_CLOUD_ENVIRONMENTS=FILE replaces
// it (tests and local runs point it at the mock service). The file is one object:
//     { "development": {"baseURL": ..., "authURL": ..., "authUtilURL": ..., "clientId": ...},
//       "beta": {...}, "official": {...}, "internal": {...},
//       "caFile": "mock-ca.pem" }
// "caFile" is optional: a certificate file the HTTP clients trust besides the system's, relative
// to the table's folder unless absolute.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/core/CloudEnvironment.h"
#include "foundation/NetworkEnvironment.h"
#include "json/Json.h"

namespace quiven {

class CloudEnvironments {
public:
    // The process's table, read once on first use: the file named by QUIVEN_CLOUD_ENVIRONMENTS
    // when that is set, else the bundle's. A table that cannot be read or breaks a rule is bad
    // input, not a reason to stop: it is logged once (cloudLog(), naming the file and the entry)
    // and left aside. A bad replacement gives way to the bundle's own table; without a good
    // bundle table the process has no environments, every address is empty, and cloud requests
    // fail as requests without an address do.
    static const CloudEnvironments& process();
    // Why the process's table is not the one it was given; none when that table was read.
    struct Problem {
        std::string reason;  // "<file>: $.beta.baseURL: ...", and the bundle's own when it failed too
        bool builtIn;        // the bundle's table answers in its place; false: no environments
    };
    static const std::optional<Problem>& processProblem();

    // Whether the table holds no environments (the one a process without a table runs with).
    bool empty() const { return entries_[0].baseURL.empty(); }

    // Reads a table file. The error names the file and the entry: "<file>: $.beta.baseURL: ...".
    static std::expected<CloudEnvironments, std::string> load(const std::string& file);
    // Reads table text; a relative "caFile" is taken from `folder`. Every address must be an
    // absolute http or https address without query or fragment ending in "/", plain http only to
    // 127.0.0.1, ::1 or localhost (sign-in sends passwords there); every client id 8-4-4-4-12
    // lower-case hexadecimal digits; the "caFile" an existing file.
    static json::Result<CloudEnvironments> parse(std::string_view text, const std::string& folder);

    const CloudEnvironment& operator[](NetworkEnvironment environment) const;
    const std::optional<std::string>& caFile() const { return caFile_; }

private:
    std::array<CloudEnvironment, 4> entries_;
    std::optional<std::string> caFile_;
};

}  // namespace quiven
