// The host description built from the host queries: the same answers the rest of the application
// gets, so a capture's "host_info" shows what the application itself sees.
#include "logpages/LogHost.h"

#include "foundation/host/HostInfo.h"
#include "foundation/host/KextBundleVersions.h"
#include "foundation/iokit/IOKitHelpers.h"

namespace quiven {
namespace {

std::optional<std::string> versionPrefixed(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    return std::string(LogHost::kVersionPrefix) + *value;
}

}  // namespace

LogHost LogHost::build()
{
    // Only the bundle's own version entry names the installed driver; the short version and the
    // bundle version are not ours to report.
    const auto installed = kextBundleVersions().longVersion;
    const auto running = kextVersion();
    const auto app = appLongVersion();

    LogHost host;
    if (auto product = osProductVersion()) {
        if (auto build = osVersion())
            host.os_version = std::string(kVersionPrefix) + *product + "^" + *build;
    }
    host.machine = hostModel();
    host.app_version = versionPrefixed(app);
    host.driver_version = versionPrefixed(installed);
    host.driver_version_running = versionPrefixed(running);
    return host;
}

}  // namespace quiven
