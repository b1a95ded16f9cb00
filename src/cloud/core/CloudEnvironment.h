// What one cloud environment consists of: its three base addresses and its OAuth client id.
#pragma once

#include <string>

namespace quiven {

struct CloudEnvironment {
    std::string baseURL;      // the API server, "https://api.example/"
    std::string authURL;      // the sign-in (OpenID Connect) base, ".../v1/oidc/"
    std::string authUtilURL;  // the sign-in server's utility base, ".../v1/util/"
    std::string clientId;     // 8-4-4-4-12 lower-case hexadecimal digits

    bool operator==(const CloudEnvironment&) const = default;
};

}  // namespace quiven
