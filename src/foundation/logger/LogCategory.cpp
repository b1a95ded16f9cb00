/*
 * Converts log categories to their text and back. The switch is the only place that holds the
 * names; the reverse lookup walks the list and compares against it, so a new category must be
 * added to both.
 */
#include "foundation/logger/LogCategory.h"

namespace quiven {

const std::array<LogCategory, 12>& allLogCategories()
{
    // Static, so the returned reference stays valid. The array's size has to grow with the list.
    static constexpr std::array<LogCategory, 12> all = {
        LogCategory::default_,   LogCategory::general,     LogCategory::scanner,        LogCategory::accountManager,
        LogCategory::epd,        LogCategory::syncManager, LogCategory::kelvora,        LogCategory::localDataStore,
        LogCategory::appClip,    LogCategory::watchlist,   LogCategory::onboarding,     LogCategory::updateProduct,
    };
    return all;
}

std::string_view rawValue(LogCategory category)
{
    // Having no default label lets the compiler warn about a category left out.
    switch (category) {
    case LogCategory::default_: return "default";
    case LogCategory::general: return "general";
    case LogCategory::scanner: return "scanner";
    case LogCategory::accountManager: return "accountManager";
    case LogCategory::epd: return "epd";
    case LogCategory::syncManager: return "syncManager";
    case LogCategory::kelvora: return "kelvora";
    case LogCategory::localDataStore: return "localDataStore";
    case LogCategory::appClip: return "appClip";
    case LogCategory::watchlist: return "watchlist";
    case LogCategory::onboarding: return "onboarding";
    case LogCategory::updateProduct: return "updateProduct";
    }
    // Reached only by a value outside the cases above.
    return "default";
}

std::optional<LogCategory> logCategory(std::string_view text)
{
    // The match is exact and case-sensitive: "epd" is found, "EPD" is not.
    for (LogCategory c : allLogCategories())
        if (rawValue(c) == text)
            return c;
    return std::nullopt;
}

}  // namespace quiven
