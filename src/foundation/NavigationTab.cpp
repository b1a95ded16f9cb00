/*
 * Converts tabs to their raw texts and back. The reverse direction compares against rawValue, so
 * the spellings are written in one place.
 */
#include "foundation/NavigationTab.h"

namespace quiven {

std::string_view rawValue(NavigationTab tab)
{
    switch (tab) {
    case NavigationTab::usage: return "usage";
    case NavigationTab::status: return "status";
    case NavigationTab::preferences: return "preferences";
    case NavigationTab::update: return "update";
    case NavigationTab::account: return "account";
    }
    return "usage";
}

std::optional<NavigationTab> navigationTab(std::string_view text)
{
    // A new tab must be added to this list as well as to the switch, or its text will not be
    // recognised.
    for (NavigationTab t : {NavigationTab::usage, NavigationTab::status, NavigationTab::preferences,
                            NavigationTab::update, NavigationTab::account})
        if (rawValue(t) == text)
            return t;
    return std::nullopt;
}

}  // namespace quiven
