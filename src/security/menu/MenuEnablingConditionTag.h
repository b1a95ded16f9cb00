// The meanings a menu item's tag can carry. A negative tag marks an alternate item, shown and
// hidden with the others of its group; its absolute value carries the condition. Tag 0 carries
// none.
#pragma once

#include <optional>

namespace quiven {

enum class MenuEnablingConditionTag : int {
    ownMenuDelegate = 1001,  // a top-level item whose submenu keeps its own delegate
    isDebugMode = 1111,      // an item for a debug mode: disabled, refused, and hidden as an alternate
};

// The case of a raw value; none for any other number.
std::optional<MenuEnablingConditionTag> menuEnablingConditionTag(int rawValue);

}  // namespace quiven
