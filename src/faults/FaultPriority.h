// How urgent a fault is. Its text form is the short raw value the device and the fault page use.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

enum class FaultPriority { low, medium, high };

// "lo", "med", "hi".
std::string_view rawValue(FaultPriority priority);
// The case whose raw value is exactly the text; none for any other text.
std::optional<FaultPriority> faultPriorityFromRawValue(std::string_view text);

}  // namespace quiven
