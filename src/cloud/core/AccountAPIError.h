// The errors of the account services, by the service's error names.
#pragma once

#include <span>

#include "cloud/core/ServerAPIError.h"

namespace quiven {

struct AccountAPIErrorTable {
    enum class Case {
        accountDNE,
        deviceDNE,
        deviceNotRegistered,
        weakPassword,
        invalidDeviceIDToken,
        deviceRegistered,
        deviceDisabled,
        missingConsents,
        userExists,
        userNotPermitted,
        userDNE,
        noAccountPrivileges,
    };
    static std::span<const ServerErrorEntry> entries();
};

using AccountAPIError = ServerAPIError<AccountAPIErrorTable>;

}  // namespace quiven
