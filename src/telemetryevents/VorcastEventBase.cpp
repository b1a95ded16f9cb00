/*
 * Holds what the event kinds share: the base keys, access to "evt_data" and the identifier. A
 * derived decode calls eventDataNode and then decodeFields on one reader; a derived encode sets
 * "evt_data" and then lets encodeFields add to its writer. encodeText and uniqueID work the other
 * way round and call the derived class's encode() and getEventType().
 */
#include "telemetryevents/VorcastEventBase.h"

#include "security/JSONCoders.h"

namespace quiven {

std::expected<std::string, VorcastEncodingError> VorcastEventBase::encodeText() const
{
    auto value = encode();
    if (!value)
        return std::unexpected(value.error());
    return value->dump();
}

std::string VorcastEventBase::uniqueID() const
{
    // Changing deviceID, ts or eventSubject after the event was stored under this identifier gives
    // it a different one.
    return makeUniqueID(deviceID, ts, eventSubject, rawValue(getEventType()));
}

std::string VorcastEventBase::makeUniqueID(std::string_view deviceID, Date ts, std::string_view eventSubject,
                                           std::string_view eventType)
{
    // Device "d1" with subject "qcsn_d1" gives "d1_", the time, "_qcsn_d1_" and the type's text.
    // The parts may contain "_" themselves, so the identifier cannot be split back reliably.
    std::string id(deviceID);
    id += '_';
    id += toRfc3339(ts);
    id += '_';
    id += eventSubject;
    id += '_';
    id += eventType;
    return id;
}

void VorcastEventBase::encodeFields(json::ObjectWriter& writer) const
{
    writer.setOptional("correlation_id", correlationID);
    writer.set("device_id", deviceID);
    writer.set("ts", ts);
    writer.set("evt_sub", eventSubject);
    writer.setOptional("hostname", hostname);
    writer.setOptional("hostid", hostID);
    writer.setOptional("host_username", hostUsername);
    writer.setOptional("host_ip", hostIP);
    writer.setOptional("host_ip_type", hostIPType);
}

json::Result<json::Node> VorcastEventBase::eventDataNode(const json::ObjectReader& object)
{
    // Taken before the key is checked, so that both errors below are raised on the "evt_data" node
    // and not on the object around it.
    json::Node node = object.node().member("evt_data");
    if (!object.contains("evt_data"))
        return std::unexpected(node.error("required key is missing"));
    if (node.value.is_null())
        return std::unexpected(node.error("required value is null"));
    return node;
}

std::expected<VorcastEventFields, VorcastEventError> VorcastEventBase::decodeFields(const json::ObjectReader& object)
{
    VorcastEventFields fields;
    QV_TRY(fields.correlationID, object.optional<std::string>("correlation_id"));
    QV_TRY(fields.deviceID, object.required<std::string>("device_id"));
    QV_TRY(fields.ts, object.required<Date>("ts"));
    QV_TRY(fields.eventSubject, object.required<std::string>("evt_sub"));
    QV_TRY(fields.hostname, object.optional<std::string>("hostname"));
    QV_TRY(fields.hostID, object.optional<std::string>("hostid"));
    QV_TRY(fields.hostUsername, object.optional<std::string>("host_username"));
    QV_TRY(fields.hostIP, object.optional<std::string>("host_ip"));
    QV_TRY(fields.hostIPType, object.optional<DeviceHostIPType>("host_ip_type"));
    return fields;
}

}  // namespace quiven
