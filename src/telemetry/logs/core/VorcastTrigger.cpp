/*
 * Gives each forced capture trigger its fixed text, which the service writes to its log.
 */
#include "telemetry/logs/core/VorcastTrigger.h"

namespace quiven {

std::string_view rawValue(VorcastTrigger trigger)
{
    switch (trigger) {
    case VorcastTrigger::containerCreation:
        return "CONTAINER_CREATION";
    case VorcastTrigger::containerRename:
        return "CONTAINER_RENAME";
    case VorcastTrigger::containerDeletion:
        return "CONTAINER_DELETION";
    case VorcastTrigger::deviceRename:
        return "DEVICE_RENAME";
    case VorcastTrigger::deviceAttach:
        return "DEVICE_ATTACH";
    }
    // Reached only by a value outside the enumeration, which yields empty text.
    return "";
}

}  // namespace quiven
