// The category logger shared by the three programs: each line is "[category] message" (errors
// and warnings with a sign in front) written to the unified log through one log object whose
// category is always "default"; the logger's category stands only inside the text.
#pragma once

#include "foundation/logger/LogCategory.h"
#include "platform/oslog/OSLog.h"

#include <string_view>
#include <vector>

namespace quiven {

// The log object of the logger, created once: subsystem the main bundle's identifier (or
// "com.quiven" without one), category "default".
const platform::oslog::Log& moduleLog();

class Logger {
public:
    static Logger& shared();

    // Default type, "[" prefix.
    void log(std::string_view message, LogCategory category) const;
    void logInfo(std::string_view message, LogCategory category) const;
    void logDebug(std::string_view message, LogCategory category) const;
    // Error type, "🛑 [" prefix.
    void logError(std::string_view message, LogCategory category) const;
    // Info type, "⚠️ [" prefix.
    void logWarning(std::string_view message, LogCategory category) const;

private:
    Logger() = default;
    void write(std::string_view prefix, platform::oslog::Type type, std::string_view message,
               LogCategory category) const;

    // Categories whose lines are dropped; nothing fills it, so every category is written.
    std::vector<LogCategory> hideCategories_;
};

}  // namespace quiven
