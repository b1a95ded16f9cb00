// Value types that take part in the application's own fault checks supply a list of checks; each
// looks at one value and may raise one fault.
#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <vector>

#include "faults/FaultEventName.h"
#include "faults/FaultInfo.h"

namespace quiven {

template <class T>
using FaultCheck = std::function<std::optional<FaultInfo>(const T&)>;

// T::checks() returns the type's checks, built once and kept for the whole run.
template <class T>
concept FaultCheckable = requires {
    { T::checks() } -> std::convertible_to<const std::vector<FaultCheck<T>>&>;
};

// The fault a host check raises: the event, stamped with the current time, not injected, visible,
// of the priority given; it names no device or unit and carries no data.
FaultInfo hostFault(FaultEventName event, FaultPriority prio);

// Runs the given checks on the value in list order (callers pass T::checks()); the faults they
// raised in that order, or none when no check raised one.
template <FaultCheckable T>
std::optional<std::vector<FaultInfo>> checkForFaults(const T& value, const std::vector<FaultCheck<T>>& checks)
{
    std::vector<FaultInfo> faults;
    for (const auto& check : checks)
        if (auto fault = check(value))
            faults.push_back(std::move(*fault));
    if (faults.empty())
        return std::nullopt;
    return faults;
}

}  // namespace quiven
