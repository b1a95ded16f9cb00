// How the cloud sees one device: registered to a customer or not, the cloud's record of it, the
// name it is registered under, and whether it belongs to the signed-in account's organisation.
// Each device client keeps the latest one; the host's fault checks look at it too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cloud/models/GeneralDeviceDetails.h"
#include "deviceapi/LocalizedError.h"
#include "faults/FaultCheckable.h"

namespace quiven {

struct RegistrationStatus {
    // The failure of the last registration query or action, of whatever error type.
    std::optional<LocalizedError> error;
    std::optional<bool> isRegistered;  // absent while not yet known
    // The cloud's record of the device, when it returned one.
    std::optional<GeneralDeviceDetails> details;
    std::optional<std::string> registrationDisplayName;
    bool isPartOfCurrentOrganization = false;

    // The registration check, built once on first use.
    static const std::vector<FaultCheck<RegistrationStatus>>& checks();
    // A device known not to be registered, with no customer registration time in its record: a
    // visible, low "host.register_device" fault. No fault otherwise.
    static std::optional<FaultInfo> registrationCheck(const RegistrationStatus& status);

    // Whether the stored error is that case of that error type.
    template <class E>
    bool failedWith(const E& expected) const
    {
        return error && error->is(expected);
    }
};

}  // namespace quiven
