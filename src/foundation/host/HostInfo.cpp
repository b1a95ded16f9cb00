#include "foundation/host/HostInfo.h"

#include "platform/bundle/Bundle.h"
#include "platform/sysinfo/SysInfo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quiven {

std::optional<std::string> sysctlString(const char* name)
{
    // Read straight into a buffer that holds nearly every value, and ask for the size only when
    // it does not (the host id is read for every container the Usage tab draws); a value that
    // grew in between is asked for again, a few times at most.
    std::vector<char> buffer(256, 0);
    size_t size = buffer.size();
    for (int attempt = 0; platform::sysinfo::sysctlbyname(name, buffer.data(), &size, nullptr, 0) != 0; ++attempt) {
        if (errno != ENOMEM || attempt == 3)
            return std::nullopt;
        if (platform::sysinfo::sysctlbyname(name, nullptr, &size, nullptr, 0) != 0)
            return std::nullopt;
        buffer.assign(size, 0);
    }
    std::string text(buffer.data(), strnlen(buffer.data(), size));
    // Plain ASCII, as ids and versions are, is valid as it stands.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    // Invalid UTF-8 becomes U+FFFD, one per bad byte.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len && i + len <= text.size() && !(len == 2 && c < 0xC2);
        for (size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::optional<std::string> kextHostID() { return sysctlString("quiven.kext.hostid"); }
std::optional<std::string> kextVersion() { return sysctlString("quiven.kext.version"); }
std::optional<std::string> osProductVersion() { return sysctlString("kern.osproductversion"); }
std::optional<std::string> osVersion() { return sysctlString("kern.osversion"); }
std::optional<std::string> hostName() { return sysctlString("kern.hostname"); }

bool isOlderThan13(std::string_view version)
{
    int major = 0;
    const char* const end = version.data() + version.size();
    auto [p, ec] = std::from_chars(version.data(), end, major);
    if (ec != std::errc() || p == version.data() || !std::isdigit(static_cast<unsigned char>(version.front())))
        return false;
    while (p != end) {
        if (*p != '.' || p + 1 == end || !std::isdigit(static_cast<unsigned char>(p[1])))
            return false;
        ++p;
        while (p != end && std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
    }
    return major < 13;
}

bool isMacOSOlderThan13()
{
    // The host's own release number (os-release) says nothing about macOS: an old distribution
    // release must not select the texts of an old macOS.
#ifdef QUIVEN_TEST_HOOKS
    const char* setting = std::getenv("QUIVEN_MACOS_VERSION");
    return setting && isOlderThan13(setting);
#else
    return false;
#endif
}

std::optional<std::string> appLongVersion()
{
    auto info = platform::bundle::main().info;
    auto it = info.find("com.quiven.version");
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace quiven
