/*
 * Decodes the service's answer to a submitted batch into accepted and refused records. Both record
 * kinds pass their object through decodeIDRecord for the shared identifier parts, and the refused
 * kind then reads its reason and retry flag. uniqueID joins those parts with the same function the
 * events use, which lets a record be matched to its event.
 */
#include "telemetryevents/VorcastEventSubmission.h"

#include "security/JSONCoders.h"
#include "telemetryevents/VorcastEventBase.h"

namespace quiven {

std::string VorcastEventIDRecord::uniqueID() const
{
    // The match holds only if the echoed ts prints the same through toRfc3339 as the event's own.
    return VorcastEventBase::makeUniqueID(deviceID, ts, eventSubject, rawValue(eventType));
}

}  // namespace quiven

namespace quiven::json {

namespace {

Result<VorcastEventIDRecord> decodeIDRecord(const ObjectReader& object)
{
    VorcastEventIDRecord record;
    QV_TRY(record.deviceID, object.required<std::string>("device_id"));
    QV_TRY(record.ts, object.required<Date>("ts"));
    QV_TRY(record.eventType, object.required<VorcastEventType>("evt_type"));
    QV_TRY(record.eventSubject, object.required<std::string>("evt_sub"));
    return record;
}

}  // namespace

Result<AcceptedVorcastEventIDRecord> Coder<AcceptedVorcastEventIDRecord>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    QV_TRY(auto id, decodeIDRecord(object));
    // The braces initialise the base part, which is all this aggregate holds.
    return AcceptedVorcastEventIDRecord{std::move(id)};
}

Result<RejectedVorcastEventIDRecord> Coder<RejectedVorcastEventIDRecord>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    RejectedVorcastEventIDRecord record;
    // The cast makes the base part the target, so this fills the shared fields and leaves the
    // refusal's own two to the lines below.
    QV_TRY(static_cast<VorcastEventIDRecord&>(record), decodeIDRecord(object));
    QV_TRY(record.rejectionReason, object.required<std::string>("rejection_reason"));
    QV_TRY(record.retryable, object.required<bool>("retryable"));
    return record;
}

Result<VorcastEventSubmission> Coder<VorcastEventSubmission>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    VorcastEventSubmission submission;
    QV_TRY(submission.acceptedEvents, object.required<std::vector<AcceptedVorcastEventIDRecord>>("accepted_evts"));
    QV_TRY(submission.rejectedEvents, object.required<std::vector<RejectedVorcastEventIDRecord>>("rejected_evts"));
    return submission;
}

}  // namespace quiven::json
