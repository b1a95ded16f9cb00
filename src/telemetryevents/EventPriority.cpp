/*
 * Translates priorities to and from their texts; the header's Coder uses both functions, so their
 * tables must stay in step.
 */
#include "telemetryevents/EventPriority.h"

namespace quiven {

std::string_view rawValue(EventPriority priority)
{
    switch (priority) {
    case EventPriority::high: return "hi";
    case EventPriority::medium: return "med";
    case EventPriority::low: return "low";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "low";
}

std::optional<EventPriority> eventPriorityFromRaw(std::string_view text)
{
    if (text == "hi")
        return EventPriority::high;
    if (text == "med")
        return EventPriority::medium;
    if (text == "low")
        return EventPriority::low;
    // Matching is exact: "high" or "HI" gives none.
    return std::nullopt;
}

}  // namespace quiven
