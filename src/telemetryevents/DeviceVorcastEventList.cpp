#include "telemetryevents/DeviceVorcastEventList.h"

#include <stdexcept>

namespace quiven {

std::expected<json::Value, VorcastEncodingError> DeviceVorcastEventList::encode() const
{
    json::Value array = json::Value::array();
    for (const auto& event : events) {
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

Value Coder<DeviceVorcastEventList>::encode(const DeviceVorcastEventList& list)
{
    auto value = list.encode();
    if (!value)
        throw std::invalid_argument(value.error().message);
    return std::move(*value);
}

}  // namespace quiven::json
