// The access-denied error of the device and the project services: one name, one strings-table
// entry, shared by both enumerations.
#pragma once

#include "cloud/core/ServerAPIError.h"

namespace quiven {

inline constexpr ServerErrorEntry kDevicesAccessDenied{"AccessDeniedError", "DEVICES_USER_DENIED",
                                                       "Access denied for requested resource."};

}  // namespace quiven
