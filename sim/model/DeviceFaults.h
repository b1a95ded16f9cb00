// The faults the device holds, as its fault-management page ("fm") shows them: each one an
// object {event, mguid, fguid, ts, inject, visible, prio, fru, pn, sn, data} under its mguid.
// Injected and container faults are kept in the device's `faults`; the faults of SSDs outside the
// pool follow from `orphanedSsds` and go with them.
#pragma once

#include "sim/model/Model.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace sim {

// An injected fault as the device keeps it: the given members, and for those left out a new
// mguid, the device's fguid, the current time, inject and visible true and prio "med".
nlohmann::json injectedFault(const Device& d, nlohmann::json given);

// The "ns.faulty" fault of a container the device has just put into NSC_FAULTED; `given`
// overrides members of it (its "data" member by member).
nlohmann::json containerFault(const Device& d, const Namespace& ns, const nlohmann::json& given);

// The container that a kept fault reports faulted, or null.
Namespace* faultedContainer(Device& d, const nlohmann::json& fault);

}  // namespace sim
