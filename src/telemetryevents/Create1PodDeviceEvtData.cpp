/*
 * Builds the event data of the first power-on report from the two ids and the payload.
 */
#include "telemetryevents/Create1PodDeviceEvtData.h"

namespace quiven {

DeviceEvtVCData<Device1PodMetadata> create1PodDeviceEvtData(std::string mguid, std::string fguid,
                                                            Device1PodMetadata data, std::optional<bool> inject)
{
    // The record copies its time from `data` first; only afterwards is `data` moved into the
    // result, so the two statements must keep this order.
    DeviceEventBase record{.event = "hw.1pod",
                           .mguid = std::move(mguid),
                           .fguid = std::move(fguid),
                           .ts = data.firstPowerOnTS,
                           .visible = false,
                           .inject = inject,
                           .priority = EventPriority::high,
                           .urls = std::vector<std::map<std::string, std::string>>{}};
    return DeviceEvtVCData<Device1PodMetadata>(std::move(record), true, std::move(data));
}

}  // namespace quiven
