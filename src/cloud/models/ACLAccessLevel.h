// A device's access level in a project; travels as its number.
#pragma once

#include <cstdint>
#include <optional>

#include "cloud/models/RawIntegerCoder.h"

namespace quiven {

enum class ACLAccessLevel : int64_t { admin = 0, readWrite = 1, readOnly = 2 };

// None for any number outside the table, negative ones included.
std::optional<ACLAccessLevel> aclAccessLevelFromRaw(int64_t rawValue);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ACLAccessLevel>
    : RawIntegerCoder<quiven::ACLAccessLevel, quiven::aclAccessLevelFromRaw> {};
