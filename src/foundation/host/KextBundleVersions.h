// The versions of the installed storage driver, read from its bundle's Info.plist on disk (which
// may differ from the driver that is loaded, see kextVersion()).
#pragma once

#include <optional>
#include <string>

namespace quiven {

struct KextBundleVersions {
    std::optional<std::string> shortVersion;   // "CFBundleShortVersionString"
    std::optional<std::string> bundleVersion;  // "CFBundleVersion"
    std::optional<std::string> longVersion;    // "com.quiven.version"
    bool operator==(const KextBundleVersions&) const = default;
};

// "/Library/Extensions/quiven.kext/Contents/Info.plist" below the system root of this platform
// (platform::filemanager::systemRoot()).
std::string kextInfoPlistPath();

// The three versions; all absent when the file cannot be read (nothing logged) or does not parse
// (the error is logged to appLog), each absent when its key is missing or not text. A read of a
// file that has not changed for a few seconds is kept until the file changes.
KextBundleVersions kextBundleVersions(const std::string& path = kextInfoPlistPath());

}  // namespace quiven
