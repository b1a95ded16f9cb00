// The body that activates a user. The two further texts of the call go into its path.
#pragma once

#include "cloud/models/ConsentsDTO.h"

#include <string>

namespace quiven {

struct ActivateUserRequest {
    std::string clientId;  // "client_id"
    std::string password;
    ConsentsDTO consents;

    bool operator==(const ActivateUserRequest&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ActivateUserRequest> {
    static Result<quiven::ActivateUserRequest> decode(const Node& n);
    static Value encode(const quiven::ActivateUserRequest& request);
};
