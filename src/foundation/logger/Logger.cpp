/*
 * Builds each record's text from a prefix, the category name and the message, and sends it to the
 * one log object that moduleLog creates on first use. The public methods differ only in the prefix
 * and record type they pass to write, which drops lines of hidden categories before reaching the
 * log object.
 */
#include "foundation/logger/Logger.h"

#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <string>

namespace quiven {

const platform::oslog::Log& moduleLog()
{
    static const platform::oslog::Immortal<platform::oslog::Log> log(platform::oslog::mainBundleIdentifier(), "default");
    return *log;
}

Logger& Logger::shared()
{
    // Never deleted, so the reference stays valid even for code that runs during program exit.
    static Logger* logger = new Logger;
    return *logger;
}

void Logger::write(std::string_view prefix, platform::oslog::Type type, std::string_view message,
                   LogCategory category) const
{
    std::string line;
    // 16 covers the longest category name, 14 characters, and the "] " after it.
    line.reserve(prefix.size() + 16 + message.size());
    line.append(prefix).append(rawValue(category)).append("] ").append(message);
    if (std::find(hideCategories_.begin(), hideCategories_.end(), category) != hideCategories_.end())
        return;
    // The line is the record's text as it stands, never a format.
    moduleLog().write(type, line);
}

void Logger::log(std::string_view message, LogCategory category) const
{
    write("[", platform::oslog::Type::Default, message, category);
}

void Logger::logInfo(std::string_view message, LogCategory category) const
{
    write("[", platform::oslog::Type::Info, message, category);
}

void Logger::logDebug(std::string_view message, LogCategory category) const
{
    write("[", platform::oslog::Type::Debug, message, category);
}

void Logger::logError(std::string_view message, LogCategory category) const
{
    write("\xF0\x9F\x9B\x91 [", platform::oslog::Type::Error, message, category);
}

void Logger::logWarning(std::string_view message, LogCategory category) const
{
    // Warnings share the Info type with logInfo, so only the sign in the text tells them apart.
    write("\xE2\x9A\xA0\xEF\xB8\x8F [", platform::oslog::Type::Info, message, category);
}

}  // namespace quiven
