/*
 * Finds device-wide faults by exclusion; an absent or unknown event excludes nothing.
 */
#include "faults/FaultInfo.h"

#include "faults/FaultEventName.h"

namespace quiven {

bool FaultInfo::isDeviceFault() const
{
    if (visible != true || fru)
        return false;
    const auto name = faultEventNameFromRawValue(event.value_or(""));
    if (name == FaultEventName::ns_faulty || name == FaultEventName::ns_unseal)
        return false;
    // asNumber gives a pointer, so the number 0 counts as a port too.
    return !(name == FaultEventName::host_port_training && data && data->asNumber());
}

}  // namespace quiven
