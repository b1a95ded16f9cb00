// How the cloud sees one device: registered to a customer or not, the cloud's record of it, the
// name it is registered under, and whether it belongs to the signed-in account's organisation.
// Each device client keeps the latest one; the host's fault checks look at it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults/FaultCheckable.h"

namespace quiven {

struct RegistrationStatus {
    // The failure of the last registration query or action, of whatever error type: its stable
    // code and its text for the user.
    struct Error {
        std::string code;
        std::string localizedDescription;

        template <class E>
        static Error of(const E& error)
        {
            return {std::string(error.code()), error.localizedDescription()};
        }
        bool operator==(const Error&) const = default;
    };

    // The cloud's record of the device, as far as the status reads it.
    struct Details {
        std::optional<int64_t> customerRegistrationTS;  // present once a customer registered it
    };

    std::optional<Error> error;
    std::optional<bool> isRegistered;  // absent while not yet known
    std::optional<Details> details;
    std::optional<std::string> registrationDisplayName;
    bool isPartOfCurrentOrganization = false;

    // The registration check, built once on first use.
    static const std::vector<FaultCheck<RegistrationStatus>>& checks();
    // A device known not to be registered, with no customer registration time in its record: a
    // visible, low "host.register_device" fault. No fault otherwise.
    static std::optional<FaultInfo> registrationCheck(const RegistrationStatus& status);
};

}  // namespace quiven
