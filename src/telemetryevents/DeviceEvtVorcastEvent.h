// The device event: the base fields and a DeviceEvtVCData of payload type T under "evt_data".
// Its own ts is when the sender made the event; that of its data, when it happened on the device.
#pragma once

#include <expected>
#include <memory>

#include "telemetryevents/DeviceEvtVCData.h"
#include "telemetryevents/VorcastEventBase.h"

namespace quiven {

template <class T>
class DeviceEvtVorcastEvent : public VorcastEventBase {
public:
    DeviceEvtVorcastEvent(VorcastEventFields fields, DeviceEvtVCData<T> eventData)
        : VorcastEventBase(std::move(fields)), eventData(std::move(eventData))
    {
    }

    // "evt_data" first, then the base keys of the same object.
    static std::expected<std::shared_ptr<DeviceEvtVorcastEvent>, VorcastEventError> decode(const json::Node& node)
    {
        QV_TRY(auto object, json::ObjectReader::from(node));
        QV_TRY(auto dataNode, eventDataNode(object));
        QV_TRY(auto data, DeviceEvtVCData<T>::decode(dataNode));
        QV_TRY(auto fields, decodeFields(object));
        return std::make_shared<DeviceEvtVorcastEvent>(std::move(fields), std::move(data));
    }

    VorcastEventType getEventType() const override { return eventData.eventType; }

    std::expected<json::Value, VorcastEncodingError> encode() const override
    {
        QV_TRY(auto data, eventData.encode());
        json::ObjectWriter writer;
        writer.set("evt_data", data);
        encodeFields(writer);
        return writer.take();
    }

    const DeviceEvtVCData<T> eventData;
};

}  // namespace quiven
