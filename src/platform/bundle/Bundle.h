// TEMPORARY STUB until the main-bundle stand-in lands on main; replaced by the real version.
#pragma once

#include <cstdlib>
#include <string>

namespace platform::bundle {

inline std::string teamIDPrefix()
{
    const char* prefix = std::getenv("QUIVEN_TEAM_ID_PREFIX");
    return prefix ? std::string(prefix) : std::string();
}

}  // namespace platform::bundle
