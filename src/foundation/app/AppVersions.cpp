/*
 * Reads version texts from the main bundle's info and writes them into one start line. A missing
 * entry and one that is not text both become an empty optional, which the start line turns into a
 * placeholder. The rewriting of a version for display is separate and does not touch what is
 * logged.
 */
#include "foundation/app/AppVersions.h"

#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "platform/bundle/Bundle.h"

#include <fmt/format.h>

namespace quiven {

namespace {
std::optional<std::string> infoText(const char* key)
{
    auto info = platform::bundle::main().info;
    auto it = info.find(key);
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

std::optional<std::string> appShortVersion() { return infoText("CFBundleShortVersionString"); }
std::optional<std::string> appBuildVersion() { return infoText("CFBundleVersion"); }

std::string shownVersion(const std::string& version)
{
    constexpr std::string_view family = "quiven-macOS-";
    // The trailing hyphen is part of the match: "quiven-macOS-1.2" becomes "quiven-linux-1.2",
    // while a bare "quiven-macOS" comes back unchanged.
    if (!version.starts_with(family))
        return version;
    return "quiven-linux-" + version.substr(family.size());
}

void logAppStarted()
{
    std::string bundle = platform::bundle::main().identifier;
    // Each placeholder names the value it stands for: the build version is "CFBundleVersion",
    // the long version "com.quiven.version".
    appLog().log(fmt::format("started app {} {} {} {}", bundle.empty() ? "(unknown bundle)" : bundle,
                             appShortVersion().value_or("(unknown short version)"),
                             appBuildVersion().value_or("(unknown build version)"),
                             appLongVersion().value_or("(unknown long version)")));
}

}  // namespace quiven
