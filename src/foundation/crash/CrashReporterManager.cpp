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

std::string CrashReporterManager::dsnSetting()
{
    if (auto option = platform::defaults::Defaults::standard().string("crashDSN"); option && !option->empty())
        return *option;
    const char* environment = std::getenv("QUIVEN_CRASH_DSN");
    return environment ? environment : "";
}

void CrashReporterManager::start()
{
    const std::string dsn = dsnSetting();
    platform::crash::start([&](platform::crash::Options& options) { shared().configure(options, dsn); });
}

}  // namespace quiven
