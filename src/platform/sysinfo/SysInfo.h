// Named system values: the stand-in driver's "quiven.kext.hostid" and "quiven.kext.version",
// and the host's own values from the system (uname, /etc/os-release, DMI, machine-id).
#pragma once

#include <optional>
#include <string>

namespace platform::sysinfo {

// The value of a named system value, or nullopt when it cannot be read: "quiven.kext.hostid" and
// "quiven.kext.version" (absent while the stand-in driver is not reachable), "kern.hostname",
// "kern.osproductversion" (VERSION_ID of os-release), "kern.osversion" (the kernel release),
// "kern.ostype", "hw.machine", "hw.model" (DMI product name), "kern.uuid" (machine-id).
std::optional<std::string> sysctlByName(const std::string& name);

// The call shape of the platform: with a null buffer the size (terminator included) is written
// to *size; otherwise the value is copied. Returns 0, or -1 with errno ENOENT (unknown or
// absent value) or ENOMEM (buffer too small).
int sysctlbyname(const char* name, void* buffer, size_t* size, const void* newValue, size_t newSize);

}  // namespace platform::sysinfo
