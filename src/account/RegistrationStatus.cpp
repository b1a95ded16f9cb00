/*
 * Supplies the fault check that reports a device the cloud knows to be unregistered.
 */
#include "account/RegistrationStatus.h"

#include "platform/oslog/Immortal.h"

namespace quiven {

const std::vector<FaultCheck<RegistrationStatus>>& RegistrationStatus::checks()
{
    static const platform::oslog::Immortal<std::vector<FaultCheck<RegistrationStatus>>> list(std::vector<FaultCheck<RegistrationStatus>>{&RegistrationStatus::registrationCheck});
    return *list;
}

std::optional<FaultInfo> RegistrationStatus::registrationCheck(const RegistrationStatus& status)
{
    // Compares an optional with a bool: an absent value also differs from false, so an unknown
    // status returns here just as a registered one does.
    if (status.isRegistered != false)
        return std::nullopt;
    if (status.details && status.details->customerRegistrationTS)
        return std::nullopt;
    return hostFault(FaultEventName::host_register_device, FaultPriority::low);
}

}  // namespace quiven
