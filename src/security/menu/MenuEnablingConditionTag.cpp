/*
 * Maps a raw number to a tag case by listing each accepted value, so -1111 gives none unless its
 * sign is dropped first.
 */
#include "security/menu/MenuEnablingConditionTag.h"

namespace quiven {

std::optional<MenuEnablingConditionTag> menuEnablingConditionTag(int rawValue)
{
    switch (rawValue) {
    case static_cast<int>(MenuEnablingConditionTag::ownMenuDelegate): return MenuEnablingConditionTag::ownMenuDelegate;
    case static_cast<int>(MenuEnablingConditionTag::isDebugMode): return MenuEnablingConditionTag::isDebugMode;
    default: return std::nullopt;
    }
}

}  // namespace quiven
