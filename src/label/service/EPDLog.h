// The label service's failure line: error level, category "epd".
#pragma once

#include "foundation/logger/Logger.h"

#include <string_view>

namespace quiven {

inline void logEPDError(std::string_view message) { Logger::shared().logError(message, LogCategory::epd); }

}  // namespace quiven
