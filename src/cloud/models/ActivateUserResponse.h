// The service's answer to a user activation.
#pragma once

#include "json/Json.h"

namespace quiven {

struct ActivateUserResponse {
    bool activated = false;

    bool operator==(const ActivateUserResponse&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ActivateUserResponse> {
    static Result<quiven::ActivateUserResponse> decode(const Node& n);
    static Value encode(const quiven::ActivateUserResponse& response);
};
