// Which host, operating system and storage driver the program runs with. Each call reads afresh
// and reports no error: a value that cannot be read is absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quiven {

// The kernel's named values, as text: "quiven.kext.hostid", "quiven.kext.version" (absent while
// the storage driver is not loaded), "kern.osproductversion", "kern.osversion", "kern.hostname".
std::optional<std::string> sysctlString(const char* name);
std::optional<std::string> kextHostID();
std::optional<std::string> kextVersion();
std::optional<std::string> osProductVersion();
std::optional<std::string> osVersion();
std::optional<std::string> hostName();

// True when the text is a version ("12", "12.6", "10.15.7": numbers separated by dots) whose
// major number is below 13; false for any other text, empty included.
bool isOlderThan13(std::string_view version);
// Whether texts chosen by the macOS version take their form for versions before 13. There is no
// macOS version on this platform and the system behaves as on the current macOS, so this is
// false, unless, in a build with the test hooks (QUIVEN_TEST_HOOKS, beside the Debug menu; not
// the release package), the environment's QUIVEN_MACOS_VERSION names an older version.
bool isMacOSOlderThan13();

// The main bundle's "com.quiven.version" when it is text.
std::optional<std::string> appLongVersion();

}  // namespace quiven
