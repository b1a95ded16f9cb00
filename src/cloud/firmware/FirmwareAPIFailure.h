// What a firmware download fails with: the catalogue's named error or the client core's.
#pragma once

#include <string>
#include <variant>

#include "cloud/core/CloudAPIError.h"
#include "cloud/core/FirmwareAPIError.h"

namespace quiven {

using FirmwareAPIFailure = std::variant<FirmwareAPIError, CloudAPIError>;

// The text the user is told, whichever of the two it is.
inline std::string localizedDescription(const FirmwareAPIFailure& failure)
{
    return std::visit([](const auto& e) { return e.localizedDescription(); }, failure);
}

}  // namespace quiven
