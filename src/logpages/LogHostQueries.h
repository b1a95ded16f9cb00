// What the host description is built from: the operating system's version and build, the
// hardware model, our application's version and the storage driver's versions. Each query
// returns text or nothing and never throws. The defaults read this Linux host: /etc/os-release
// and uname for the system, DMI for the model, the main bundle for our version, the loaded
// driver module and the installed driver's Info file for the driver.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quiven {

struct KextBundleVersions {
    std::optional<std::string> shortVersion;   // "CFBundleShortVersionString"
    std::optional<std::string> bundleVersion;  // "CFBundleVersion"
    std::optional<std::string> quivenVersion;  // "com.quiven.version"
};

struct LogHostQueries {
    std::function<std::optional<std::string>()> osProductVersion;
    std::function<std::optional<std::string>()> osVersion;
    std::function<std::optional<std::string>()> kextVersion;
    std::function<std::optional<std::string>()> hostModel;
    std::function<KextBundleVersions()> kextBundleVersions;
    std::function<std::optional<std::string>()> appLongVersion;

    // The queries of this host.
    static LogHostQueries host();
};

// The "VERSION_ID" of an os-release file's text (quotes removed); none when it has none.
std::optional<std::string> osReleaseVersionId(const std::string& osReleaseText);

// The three versions from an installed driver's Info file (a JSON object of Info keys). All
// absent when the file cannot be read; when it is no such object, also all absent, and the line
// "error reading kext plist at <path>: <why>" goes to the log. A key that is missing or holds no
// text leaves its value absent.
KextBundleVersions readKextBundleVersions(const std::string& path);

// Where the installed driver's Info file lies: $QUIVEN_KEXT_INFO when set, else
// "/Library/Extensions/quiven.kext/Contents/Info.plist".
std::string kextInfoPath();

}  // namespace quiven
