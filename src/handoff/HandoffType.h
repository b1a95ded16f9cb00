// What a hand-over does with the container: give it (push), fetch it (pull), share or unshare
// it, ask for it (request) or take it without asking.
#pragma once

#include <optional>
#include <string_view>

#include "logpages/PageCoding.h"

namespace quiven {

enum class HandoffType { push, pull, share, unshare, request, take };

// The case's name: "push", "pull", "share", "unshare", "request", "take".
std::string_view rawValue(HandoffType type);
// The case of exactly this text; none for any other.
std::optional<HandoffType> handoffType(std::string_view rawValue);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::HandoffType>
    : RawTextCoder<quiven::HandoffType, quiven::handoffType, quiven::rawValue> {};
