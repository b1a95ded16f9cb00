// The priority of a device event record: "hi", "med" or "low", nothing else.
#pragma once

#include <optional>
#include <string_view>

#include "security/JSONCoders.h"

namespace quiven {

enum class EventPriority { high, medium, low };

std::string_view rawValue(EventPriority priority);
std::optional<EventPriority> eventPriorityFromRaw(std::string_view text);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::EventPriority>
    : RawTextCoder<quiven::EventPriority, quiven::eventPriorityFromRaw, quiven::rawValue> {};
