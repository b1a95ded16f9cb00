/*
 * Converts between the event and one JSON object, leaving "evt_data" to DCSMVCData and the keys
 * beside it to the base class; the first error from either ends the call.
 */
#include "telemetryevents/DCSMVorcastEvent.h"

namespace quiven {

std::expected<std::shared_ptr<DCSMVorcastEvent>, VorcastEventError> DCSMVorcastEvent::decode(const json::Node& node)
{
    QV_TRY(auto object, json::ObjectReader::from(node));
    QV_TRY(auto dataNode, eventDataNode(object));
    QV_TRY(auto data, DCSMVCData::decode(dataNode));
    QV_TRY(auto fields, decodeFields(object));
    return std::make_shared<DCSMVorcastEvent>(std::move(fields), std::move(data));
}

std::expected<json::Value, VorcastEncodingError> DCSMVorcastEvent::encode() const
{
    // Data that cannot be encoded ends the call here, before any object is begun.
    QV_TRY(auto data, eventData.encode());
    json::ObjectWriter writer;
    writer.set("evt_data", data);
    encodeFields(writer);
    return writer.take();
}

}  // namespace quiven
