/*
 * Builds the record of a host-raised fault, which passes isDeviceFault unless its event is
 * ns_faulty or ns_unseal.
 */
#include "faults/FaultCheckable.h"

#include <string>

namespace quiven {

FaultInfo hostFault(FaultEventName event, FaultPriority prio)
{
    FaultInfo fault;
    fault.event = std::string(rawValue(event));
    fault.ts = DateClock::now();
    fault.inject = false;
    fault.visible = true;
    fault.prio = prio;
    return fault;
}

}  // namespace quiven
