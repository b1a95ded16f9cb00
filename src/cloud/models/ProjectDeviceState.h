// A device's membership state in a project; travels as its number.
#pragma once

#include <cstdint>
#include <optional>

#include "cloud/models/RawIntegerCoder.h"

namespace quiven {

enum class ProjectDeviceState : int64_t { active = 0, pendingRemoval = 1 };

// None for any number outside the table, negative ones included.
std::optional<ProjectDeviceState> projectDeviceStateFromRaw(int64_t rawValue);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ProjectDeviceState>
    : RawIntegerCoder<quiven::ProjectDeviceState, quiven::projectDeviceStateFromRaw> {};
