// The fields every telemetry event carries, whatever its kind. They stay writable after the
// event is made. An aggregate, so that an event is made with the fields it sets by name:
//     DCSMVorcastEvent({.deviceID = fguid, .ts = now, .eventSubject = "qcsn_" + fguid}, data)
#pragma once

#include <optional>
#include <string>

#include "security/Rfc3339.h"
#include "telemetryevents/DeviceHostIPType.h"

namespace quiven {

struct VorcastEventFields {
    std::optional<std::string> correlationID;  // "correlation_id": shared by one operation's events
    std::string deviceID;                       // "device_id": the device's fguid
    Date ts;                                    // "ts": when the sender made the event
    std::string eventSubject;                   // "evt_sub": "qcsn_" + fguid
    std::optional<std::string> hostname;        // "hostname"
    std::optional<std::string> hostID;          // "hostid": the storage driver's host id
    std::optional<std::string> hostUsername;    // "host_username"
    std::optional<std::string> hostIP;          // "host_ip"
    std::optional<DeviceHostIPType> hostIPType; // "host_ip_type"
};

}  // namespace quiven
