// TEMPORARY STUB until the package resources land on main; replaced by the real version.
#pragma once

#include "platform/oslog/OSLog.h"

#include <string>

namespace quiven {

inline std::string packageText(const char* key, const char* englishDefault, const char* comment)
{
    (void)key;
    (void)comment;
    return englishDefault;
}

inline const platform::oslog::Log& packageLog()
{
    static const platform::oslog::Log log(platform::oslog::mainBundleIdentifier(), "default", "QuivenCommon");
    return log;
}

}  // namespace quiven
