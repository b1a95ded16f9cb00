/*
 * Spells each priority's text once; reading tries the listed priorities through rawValue, so a new
 * priority must join that list as well as the switch.
 */
#include "faults/FaultPriority.h"

namespace quiven {

std::string_view rawValue(FaultPriority priority)
{
    switch (priority) {
    case FaultPriority::low: return "lo";
    case FaultPriority::medium: return "med";
    case FaultPriority::high: return "hi";
    }
    return "med";
}

std::optional<FaultPriority> faultPriorityFromRawValue(std::string_view text)
{
    for (FaultPriority p : {FaultPriority::low, FaultPriority::medium, FaultPriority::high})
        if (rawValue(p) == text)
            return p;
    return std::nullopt;
}

}  // namespace quiven
