#include "device/FormatScript.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace quiven {

std::chrono::milliseconds formatScriptTimeLimit()
{
    const char* setting = std::getenv("QUIVEN_FORMAT_TIME_LIMIT");
    double seconds = 0;
    if (setting && *setting) {
        auto [end, ec] = std::from_chars(setting, setting + std::strlen(setting), seconds);
        if (ec == std::errc() && *end == '\0' && seconds > 0 && seconds < 1e9)
            return std::chrono::milliseconds(std::max<int64_t>(1, static_cast<int64_t>(seconds * 1000)));
    }
    return std::chrono::seconds(300);
}

bool isWholeDiskName(const std::string& bsdName)
{
    return bsdName.size() > 4 && bsdName.size() < 16 && bsdName.starts_with("disk") &&
           std::all_of(bsdName.begin() + 4, bsdName.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool isVolumeName(const std::string& name)
{
    return !name.empty() && name.size() <= 255 && name.find('/') == std::string::npos;
}

}  // namespace quiven
