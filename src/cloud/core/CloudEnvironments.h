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
    // when that is set, else the bundle's. A table that cannot be read or breaks a rule stops
    // the program with a message naming the file and the entry.
    static const CloudEnvironments& process();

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
