// The event data of a device's first power-on report, as the application builds it.
#pragma once

#include <optional>
#include <string>

#include "telemetryevents/Device1PodMetadata.h"
#include "telemetryevents/DeviceEvtVCData.h"

namespace quiven {

// "hw.1pod", resolve true, not visible, priority high, ts the payload's first power-on time,
// inject as given, no parent, unit, part or serial number, and an empty link list (written []).
DeviceEvtVCData<Device1PodMetadata> create1PodDeviceEvtData(std::string mguid, std::string fguid,
                                                            Device1PodMetadata data, std::optional<bool> inject);

}  // namespace quiven
