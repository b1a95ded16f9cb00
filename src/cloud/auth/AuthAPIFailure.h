// What a sign-in operation fails with: the sign-in service's named error or the client core's.
#pragma once

#include <string>
#include <variant>

#include "cloud/auth/AuthAPIError.h"
#include "cloud/core/CloudAPIError.h"

namespace quiven {

using AuthAPIFailure = std::variant<AuthAPIError, CloudAPIError>;

// The text the user is told, whichever of the two it is.
inline std::string localizedDescription(const AuthAPIFailure& failure)
{
    return std::visit([](const auto& e) { return e.localizedDescription(); }, failure);
}

}  // namespace quiven
