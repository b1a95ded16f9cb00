/*
 * Fills a LogHost by calling the given queries, at most once each, and joining their texts with
 * the version prefix. A query without a result costs only the field built from it.
 */
#include "logpages/LogHost.h"

namespace quiven {
namespace {

std::optional<std::string> prefixed(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    return std::string(LogHost::kVersionPrefix) + *value;
}

}  // namespace

LogHost LogHost::build() { return build(LogHostQueries::host()); }

LogHost LogHost::build(const LogHostQueries& q)
{
    const auto installed = q.kextBundleVersions().quivenVersion;
    const auto running = q.kextVersion();
    const auto app = q.appLongVersion();

    LogHost host;
    // Both parts or none: "12" and "6.1.0" give "mac_12^6.1.0".
    if (auto product = q.osProductVersion()) {
        if (auto build = q.osVersion())
            host.os_version = std::string(kVersionPrefix) + *product + "^" + *build;
    }
    host.machine = q.hostModel();
    host.app_version = prefixed(app);
    host.driver_version = prefixed(installed);
    host.driver_version_running = prefixed(running);
    return host;
}

}  // namespace quiven
