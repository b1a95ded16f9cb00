// The categories of the category logger. The raw value of each is its name; `default` is a
// C++ keyword, so that case is spelled `default_` (raw value "default").
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quiven {

enum class LogCategory {
    default_,
    general,
    scanner,
    accountManager,
    epd,
    syncManager,
    kelvora,
    localDataStore,
    appClip,
    watchlist,
    onboarding,
    updateProduct,
};

std::string_view rawValue(LogCategory category);
// The category whose raw value is exactly the text (case-sensitive); none for any other text.
std::optional<LogCategory> logCategory(std::string_view rawValue);
// Every case, in declaration order.
const std::array<LogCategory, 12>& allLogCategories();

}  // namespace quiven
