/*
 * Sets a time limit for formatting and checks disk and volume names by their form alone, not by
 * whether they exist.
 */
#include "device/FormatScript.h"

#include "common/ProcessUtility.h"

#include <algorithm>
#include <cctype>

namespace quiven {

std::chrono::milliseconds formatScriptTimeLimit()
{
    return timeLimitSetting("QUIVEN_FORMAT_TIME_LIMIT", std::chrono::seconds(300));
}

bool isWholeDiskName(const std::string& bsdName)
{
    // The length limits leave room for 1 to 11 digits: "disk4" passes, "disk" and "disk4s1" do
    // not.
    return bsdName.size() > 4 && bsdName.size() < 16 && bsdName.starts_with("disk") &&
           std::all_of(bsdName.begin() + 4, bsdName.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool isVolumeName(const std::string& name)
{
    return !name.empty() && name.size() <= 255 && name.find('/') == std::string::npos;
}

}  // namespace quiven
