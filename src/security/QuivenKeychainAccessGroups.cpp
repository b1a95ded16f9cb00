/*
 * Forms three keychain group names through one shared joining rule. The prefix is read on the
 * first call of each getter, and the same string is handed out from then on.
 */
#include "security/QuivenKeychainAccessGroups.h"

#include "platform/bundle/Bundle.h"
#include "platform/oslog/Immortal.h"

namespace quiven {

std::string QuivenKeychainAccessGroups::groupName(std::string_view teamIDPrefix, std::string_view suffix)
{
    // Nothing is put between the parts, so a prefix "AB12." gives "AB12.com.quiven.cloud", and an
    // empty prefix leaves the bare suffix.
    return std::string(teamIDPrefix) + std::string(suffix);
}

const std::string& QuivenKeychainAccessGroups::cloud()
{
    static const platform::oslog::Immortal<std::string> group(groupName(platform::bundle::teamIDPrefix(), "com.quiven.cloud"));
    return *group;
}

const std::string& QuivenKeychainAccessGroups::devices()
{
    static const platform::oslog::Immortal<std::string> group(groupName(platform::bundle::teamIDPrefix(), "com.quiven.devices"));
    return *group;
}

const std::string& QuivenKeychainAccessGroups::passkeys()
{
    static const platform::oslog::Immortal<std::string> group(groupName(platform::bundle::teamIDPrefix(), "com.quiven.passkeys"));
    return *group;
}

}  // namespace quiven
