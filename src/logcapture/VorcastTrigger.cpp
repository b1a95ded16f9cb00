/*
 * Turns the trigger and the reason of a capture into fixed texts and back. The texts are spelled
 * only in the two rawValue switches; the reverse functions walk a list of cases, ask rawValue for
 * each text and compare. A new case therefore needs a line in the switch and an entry in the list,
 * or its text does not parse back.
 */
#include "logcapture/VorcastTrigger.h"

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
    // Reached only by a value that is none of the enumerators, such as one cast from a number.
    return "";
}

std::optional<VorcastTrigger> vorcastTriggerFromRaw(std::string_view text)
{
    for (auto trigger : {VorcastTrigger::containerCreation, VorcastTrigger::containerRename,
                         VorcastTrigger::containerDeletion, VorcastTrigger::deviceRename, VorcastTrigger::deviceAttach})
        if (rawValue(trigger) == text)
            return trigger;
    return std::nullopt;
}

std::string_view rawValue(VorcastReason reason)
{
    switch (reason) {
    case VorcastReason::fault:
        return "FAULT";
    case VorcastReason::periodic:
        return "PERIODIC_USER";
    case VorcastReason::forcedPeriodic:
        return "PERIODIC_FORCED";
    }
    return "";
}

std::optional<VorcastReason> vorcastReasonFromRaw(std::string_view text)
{
    // The match is exact: "PERIODIC_USER" gives periodic on the second pass, while "PERIODIC"
    // gives none.
    for (auto reason : {VorcastReason::fault, VorcastReason::periodic, VorcastReason::forcedPeriodic})
        if (rawValue(reason) == text)
            return reason;
    return std::nullopt;
}

}  // namespace quiven
