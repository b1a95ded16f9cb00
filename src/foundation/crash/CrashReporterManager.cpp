#include "foundation/crash/CrashReporterManager.h"

#include "foundation/crash/CrashEventScrubber.h"
#include "platform/crash/CrashReporter.h"
#include "platform/defaults/Defaults.h"

#include <cstdlib>

namespace quiven {

CrashReporterManager& CrashReporterManager::shared()
{
    // Never destroyed, as an immortal static would be (the constructor is private to the class).
    static CrashReporterManager& shared = *new CrashReporterManager;
    return shared;
}

void CrashReporterManager::configure(platform::crash::Options& options, const std::string& dsn) const
{
    options.dsn = dsn;
    options.debug = true;
    options.diagnosticLevel = platform::crash::DiagnosticLevel::info;
    options.appHangTracking = false;
    // A report names the user's home folder, login and host; none of that is for the service.
    options.beforeSend = [](platform::crash::CrashEvent event) -> std::optional<platform::crash::CrashEvent> {
        return CrashEventScrubber::current().scrub(std::move(event));
    };
}

namespace {

// A launch option, else the environment variable; "" for neither.
std::string setting(const char* option, const char* variable)
{
    if (auto value = platform::defaults::Defaults::standard().string(option); value && !value->empty())
        return *value;
    const char* environment = std::getenv(variable);
    return environment ? environment : "";
}

}  // namespace

std::string CrashReporterManager::dsnSetting(std::string_view ownKey)
{
    if (std::string dsn = setting("crashDSN", "QUIVEN_CRASH_DSN"); !dsn.empty())
        return dsn;
    const std::string endpoint = setting("crashEndpoint", "QUIVEN_CRASH_ENDPOINT");
    constexpr std::string_view scheme = "https://";
    if (ownKey.empty() || endpoint.rfind(scheme, 0) != 0)
        return "";
    // The key goes in as the address's user part; the reporter checks the whole.
    return std::string(scheme) + std::string(ownKey) + "@" + endpoint.substr(scheme.size());
}

void CrashReporterManager::start(std::string_view ownKey)
{
    const std::string dsn = dsnSetting(ownKey);
    platform::crash::start([&](platform::crash::Options& options) { shared().configure(options, dsn); });
}

}  // namespace quiven
