// The state of a container as the device reports it.
#pragma once

#include <optional>
#include <string_view>

#include "logpages/PageCoding.h"

namespace quiven {

enum class NSState { offline, online, faulted };

// "NSC_OFFLINE", "NSC_ONLINE", "NSC_FAULTED".
std::string_view rawValue(NSState state);
// The state whose text is exactly this one; none for any other text.
std::optional<NSState> nsState(std::string_view rawValue);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::NSState>
    : RawTextCoder<quiven::NSState, quiven::nsState, quiven::rawValue> {};
