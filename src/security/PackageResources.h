// The security package's resource bundle (its string table of error texts) and its log.
#pragma once

#include <string>

#include "platform/oslog/OSLog.h"

namespace quiven {

// The package text for the key, or the English default where no translation exists. The first
// lookup locates "QuivenCommon_QuivenCommon.bundle"; when it is missing the program stops with
// "unable to find bundle named QuivenCommon_QuivenCommon".
std::string packageText(const char* key, const char* englishDefault, const char* comment = "");

// Subsystem: the main bundle's identifier ("com.quiven" without one); category "default".
const platform::oslog::Log& packageLog();

}  // namespace quiven
