// The application's version texts and the start line every program logs at launch.
#pragma once

#include <optional>
#include <string>

namespace quiven {

// The main bundle's "CFBundleShortVersionString" / "CFBundleVersion" when it is text.
std::optional<std::string> appShortVersion();
std::optional<std::string> appBuildVersion();

// A long version as the windows show it: the suite's image family "quiven-macOS", which the
// version keeps where it goes to the cloud (its catalogue names the suite's images so), reads
// "quiven-linux" here; any other version is shown as it is.
std::string shownVersion(const std::string& version);

// "started app <bundle identifier> <short version> <build version> <long version>" to appLog,
// each absent value as its placeholder ("(unknown bundle)", "(unknown short version)",
// "(unknown build version)", "(unknown long version)").
void logAppStarted();

}  // namespace quiven
