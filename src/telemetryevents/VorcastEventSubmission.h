// The service's verdict on one submitted batch of events: one record per accepted event and one
// per refused event. Each record carries the four parts of the event's identifier, so the reader
// rebuilds the identifier under which it stored the event (VorcastEventBase::makeUniqueID)
// without the service echoing it. Only ever decoded; both lists are required, an empty one is
// valid.
#pragma once

#include <string>
#include <vector>

#include "json/Json.h"
#include "security/Rfc3339.h"
#include "telemetryevents/VorcastEventType.h"

namespace quiven {

// What the accepted and the refused records share: the parts of an event's identifier.
struct VorcastEventIDRecord {
    std::string deviceID;        // "device_id"
    Date ts;                     // "ts", as the service echoes it
    VorcastEventType eventType = VorcastEventType::DeviceEvent;  // "evt_type"
    std::string eventSubject;    // "evt_sub"

    // The identifier of the submitted event this record names.
    std::string uniqueID() const;
    bool operator==(const VorcastEventIDRecord&) const = default;
};

struct AcceptedVorcastEventIDRecord : VorcastEventIDRecord {
    bool operator==(const AcceptedVorcastEventIDRecord&) const = default;
};

struct RejectedVorcastEventIDRecord : VorcastEventIDRecord {
    std::string rejectionReason;  // "rejection_reason": only logged
    bool retryable = false;       // "retryable": may be sent again later

    bool operator==(const RejectedVorcastEventIDRecord&) const = default;
};

struct VorcastEventSubmission {
    std::vector<AcceptedVorcastEventIDRecord> acceptedEvents;  // "accepted_evts"
    std::vector<RejectedVorcastEventIDRecord> rejectedEvents;  // "rejected_evts"

    bool operator==(const VorcastEventSubmission&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::AcceptedVorcastEventIDRecord> {
    static Result<quiven::AcceptedVorcastEventIDRecord> decode(const Node& n);
};
template <>
struct quiven::json::Coder<quiven::RejectedVorcastEventIDRecord> {
    static Result<quiven::RejectedVorcastEventIDRecord> decode(const Node& n);
};
template <>
struct quiven::json::Coder<quiven::VorcastEventSubmission> {
    static Result<quiven::VorcastEventSubmission> decode(const Node& n);
};
