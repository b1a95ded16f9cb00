/*
 * Builds the submission body by calling each event's virtual encode(), so the list needs no
 * knowledge of the event kinds.
 */
#include "telemetryevents/DeviceVorcastEventList.h"

namespace quiven {

std::expected<json::Value, VorcastEncodingError> DeviceVorcastEventList::encode() const
{
    // Made an array explicitly, so that an empty list is written as [].
    json::Value array = json::Value::array();
    for (const auto& event : events) {
        // A null pointer fails the whole list here, before it would be dereferenced below.
        if (!event)
            return std::unexpected(VorcastEncodingError{"the list holds no event at this place"});
        QV_TRY(auto document, event->encode());
        array.push_back(std::move(document));
    }
    json::ObjectWriter writer;
    writer.set("events", array);
    return writer.take();
}

}  // namespace quiven

namespace quiven::json {

std::expected<Value, VorcastEncodingError> Coder<DeviceVorcastEventList>::encode(const DeviceVorcastEventList& list)
{
    return list.encode();
}

}  // namespace quiven::json
