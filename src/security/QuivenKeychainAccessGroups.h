// The keychain access groups the three programs share: the Info.plist value TeamIDPrefix followed
// directly by the service name. Each is built once, on first use.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

struct QuivenKeychainAccessGroups {
    static const std::string& cloud();
    static const std::string& devices();
    static const std::string& passkeys();

    // The rule behind the three: prefix followed directly by the suffix, no separator.
    static std::string groupName(std::string_view teamIDPrefix, std::string_view suffix);
};

}  // namespace quiven
