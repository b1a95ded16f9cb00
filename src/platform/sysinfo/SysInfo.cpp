/*
 * Looks up system values by name, comparing the name with a fixed set and reading the matching
 * source anew on each call: the driver interface, uname, an os-release file or the first line of a
 * system file. sysctlByName does the lookup and gives nullopt both for an unknown name and for a
 * source that yields nothing. sysctlbyname wraps it in a C calling shape, turning nullopt into
 * ENOENT and the string into a terminated copy. No value is kept here between calls, so the size
 * is worked out again for each one.
 */
#include "platform/sysinfo/SysInfo.h"

#include "platform/iokit/IOKit.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <sys/utsname.h>

namespace platform::sysinfo {

namespace {

std::optional<std::string> firstLine(const char* path)
{
    std::ifstream f(path);
    std::string line;
    if (!f || !std::getline(f, line))
        return std::nullopt;
    // getline has already dropped the newline; this takes off a carriage return or padding, so "X1
    // \r" becomes "X1". A line of nothing else counts as absent.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    if (line.empty())
        return std::nullopt;
    return line;
}

// $QUIVEN_OS_RELEASE names another file to read (tests give a fixed one).
std::optional<std::string> osRelease(const std::string& key)
{
    const char* other = std::getenv("QUIVEN_OS_RELEASE");
    std::vector<std::string> paths = other && *other ? std::vector<std::string>{other}
                                                     : std::vector<std::string>{"/etc/os-release", "/usr/lib/os-release"};
    for (const auto& path : paths) {
        std::ifstream f(path);
        std::string line;
        while (std::getline(f, line)) {
            // The "=" is part of the match, so VERSION_ID does not pick up a longer key that
            // starts the same way.
            if (line.rfind(key + "=", 0) != 0)
                continue;
            std::string v = line.substr(key.size() + 1);
            // Only a matching pair of quotes is removed: "24.04" in quotes gives 24.04. The size
            // check keeps a lone quote from counting as both ends.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            // The first match wins, even an empty one; the next path is read only when this file
            // lacks the key or cannot be opened.
            return v;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> sysctlByName(const std::string& name)
{
    if (name == "quiven.kext.hostid" || name == "quiven.kext.version") {
        auto info = platform::iokit::IODriverInfo();
        if (!info)
            return std::nullopt;
        std::string v = name == "quiven.kext.hostid" ? info->hostid : info->kextVersion;
        return v.empty() ? std::nullopt : std::optional<std::string>(v);
    }
    utsname u{};
    bool haveUname = ::uname(&u) == 0;
    if (name == "kern.hostname")
        return haveUname ? std::optional<std::string>(u.nodename) : std::nullopt;
    if (name == "kern.osversion")
        return haveUname ? std::optional<std::string>(u.release) : std::nullopt;
    if (name == "kern.ostype")
        return haveUname ? std::optional<std::string>(u.sysname) : std::nullopt;
    if (name == "hw.machine")
        return haveUname ? std::optional<std::string>(u.machine) : std::nullopt;
    if (name == "kern.osproductversion")
        return osRelease("VERSION_ID");
    if (name == "hw.model")
        return firstLine("/sys/class/dmi/id/product_name");
    if (name == "kern.uuid")
        return firstLine("/etc/machine-id");
    return std::nullopt;
}

int sysctlbyname(const char* name, void* buffer, size_t* size, const void* newValue, size_t)
{
    if (!name || !size || newValue) {
        errno = newValue ? EPERM : EINVAL;
        return -1;
    }
    auto v = sysctlByName(name);
    if (!v) {
        errno = ENOENT;
        return -1;
    }
    // The terminator counts: "x86_64" needs 7 bytes.
    size_t need = v->size() + 1;
    if (!buffer) {
        *size = need;
        return 0;
    }
    // Too small a buffer leaves both the buffer and *size untouched; the needed size comes from a
    // call with a null buffer.
    if (*size < need) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(buffer, v->c_str(), need);
    *size = need;
    return 0;
}

}  // namespace platform::sysinfo
