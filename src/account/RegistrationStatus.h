// One device's cloud registration state as its device client holds it; the registration code
// reads it and replaces it whole.
#pragma once

#include "driverclient/api/LocalizedError.h"

#include <optional>
#include <string>

namespace quiven {

struct RegistrationStatus {
    struct Details {
        std::optional<std::string> customerRegistrationTS;
    };

    std::optional<LocalizedError> error;
    std::optional<bool> isRegistered;
    std::optional<Details> details;
    std::optional<std::string> registrationDisplayName;
    bool isPartOfCurrentOrganization = false;
};

}  // namespace quiven
