// The tabs of the desktop application's main window, with their text raw values.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

enum class NavigationTab { usage, status, preferences, update, account };

// "usage", "status", "preferences", "update", "account".
std::string_view rawValue(NavigationTab tab);
// The tab whose raw value is exactly the text (case-sensitive); none for any other text.
std::optional<NavigationTab> navigationTab(std::string_view rawValue);

}  // namespace quiven
