// The questions every view asks a device's faults before it marks the device, a container, a
// component or a port as faulted. Only visible faults count; the keys are never read. The list
// queries give none rather than an empty list, in no particular order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "faults/FaultEventName.h"
#include "faults/FaultInfo.h"

namespace quiven {

bool containsVisibleFault(const FaultDictionary& faults);
// Some fault is a fault of the device as a whole (FaultInfo::isDeviceFault).
bool containsDeviceFault(const FaultDictionary& faults);
// Some fault names a unit, the empty name too.
bool containsFRUFault(const FaultDictionary& faults);
// Some fault's event is one of hostPortEvents().
bool containsHostPortFault(const FaultDictionary& faults);
// Some fault is a container's: "ns.faulty" or "ns.unseal".
bool containsNamespaceFault(const FaultDictionary& faults);
// Some fault names no unit and is "ns.faulty", "ns.unseal" or "host.port_training": what the
// Status tab's fault button stands for.
bool containsContainerFault(const FaultDictionary& faults);

// The faults of the unit of exactly that name.
std::optional<std::vector<FaultInfo>> faultsForFRU(const FaultDictionary& faults, std::string_view fru);
// The faults whose event text is the event's raw value.
std::optional<std::vector<FaultInfo>> faultsForEvent(const FaultDictionary& faults, FaultEventName event);
// The faults whose data is a JSON number equal to the slot (2.0 is slot 2; 2.5 and "2" are no slot).
std::optional<std::vector<FaultInfo>> faultsForPort(const FaultDictionary& faults, int64_t slot);

}  // namespace quiven
