/*
 * Looks texts up in the cloud bundle; the overload with an argument gets its format from the plain
 * one.
 */
#include "cloud/core/CloudText.h"

#include "cloud/core/CloudBundle.h"
#include "platform/bundle/Bundle.h"

namespace quiven {

std::string cloudText(std::string_view key, std::string_view english, std::string_view /*comment*/)
{
    return platform::bundle::localizedString(cloudBundlePath(), std::string(key), std::string(english));
}

std::string cloudText(std::string_view key, std::string_view english, std::string_view comment,
                      std::string_view argument)
{
    std::string format = cloudText(key, english, comment);
    const auto at = format.find("%@");
    if (at == std::string::npos)
        return format;
    // Nothing is scanned again after this replacement: "Use %@" with "50%@" gives "Use 50%@".
    return format.replace(at, 2, argument);
}

}  // namespace quiven
