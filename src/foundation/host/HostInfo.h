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

// True when the product version's major number is below 13; false when it has none.
bool isOlderThan13(std::string_view productVersion);
// The same for the running operating system's product version.
bool isMacOSOlderThan13();

// The main bundle's "com.quiven.version" when it is text.
std::optional<std::string> appLongVersion();

}  // namespace quiven
