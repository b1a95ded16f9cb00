/*
 * Writes and reads the keys of a device event record. Encoding adds to a writer that the caller
 * owns and may already have filled, so the record shares one object with the keys of
 * DeviceEvtVCData or DeviceEventRecord. Decoding takes that whole object but asks only for the
 * record's keys, leaving "data" and the like to those callers.
 */
#include "telemetryevents/DeviceEventBase.h"

#include "security/JSONCoders.h"

namespace quiven {

void DeviceEventBase::encodeFields(json::ObjectWriter& writer) const
{
    writer.set("event", event);
    writer.set("mguid", mguid);
    writer.set("fguid", fguid);
    writer.setOptional("parent", parentEventID);
    writer.set("ts", ts);
    writer.set("visible", visible);
    writer.setOptional("inject", inject);
    writer.set("prio", priority);
    writer.setOptional("fru", fru);
    writer.setOptional("pn", pn);
    writer.setOptional("sn", sn);
    writer.setOptional("urls", urls);
}

}  // namespace quiven

namespace quiven::json {

Result<DeviceEventBase> Coder<DeviceEventBase>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    DeviceEventBase record;
    QV_TRY(record.event, object.required<std::string>("event"));
    QV_TRY(record.mguid, object.required<std::string>("mguid"));
    QV_TRY(record.fguid, object.required<std::string>("fguid"));
    QV_TRY(record.parentEventID, object.optional<std::string>("parent"));
    QV_TRY(record.ts, object.required<Date>("ts"));
    QV_TRY(record.visible, object.required<bool>("visible"));
    QV_TRY(record.inject, object.optional<bool>("inject"));
    QV_TRY(record.priority, object.required<EventPriority>("prio"));
    QV_TRY(record.fru, object.optional<std::string>("fru"));
    QV_TRY(record.pn, object.optional<std::string>("pn"));
    QV_TRY(record.sn, object.optional<std::string>("sn"));
    // The extra parentheses keep the comma between the map's template arguments from splitting the
    // macro call into one argument too many.
    QV_TRY(record.urls, (object.optional<std::vector<std::map<std::string, std::string>>>("urls")));
    return record;
}

}  // namespace quiven::json
