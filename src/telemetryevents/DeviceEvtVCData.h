// The event data of a device event: the device event record with its payload of type T under
// "data" (Device1PodMetadata for a first power-on report, JSONValue for any other), the record's
// resolve flag and the event type. "resolve" is always written, as null when absent.
#pragma once

#include <expected>
#include <optional>

#include "json/Json.h"
#include "telemetryevents/DeviceEventBase.h"
#include "telemetryevents/VorcastEventError.h"
#include "telemetryevents/VorcastEventType.h"
#include "telemetryevents/VorcastPayload.h"

namespace quiven {

template <class T>
class DeviceEvtVCData : public DeviceEventBase {
public:
    // eventType becomes DeviceEvent.
    DeviceEvtVCData(DeviceEventBase record, std::optional<bool> resolve, T data)
        : DeviceEvtVCData(VorcastEventType::DeviceEvent, std::move(record), resolve, std::move(data))
    {
    }

    // "evt_type" keeps either type it reads; then "resolve", the payload and the record's keys.
    static std::expected<DeviceEvtVCData, VorcastEventError> decode(const json::Node& node)
    {
        QV_TRY(auto object, json::ObjectReader::from(node));
        QV_TRY(auto eventType, object.required<VorcastEventType>("evt_type"));
        QV_TRY(auto resolve, object.optional<bool>("resolve"));
        QV_TRY(auto data, VorcastPayload<T>::read(object, "data"));
        QV_TRY(auto record, json::decodeNode<DeviceEventBase>(node));
        return DeviceEvtVCData(eventType, std::move(record), resolve, std::move(data));
    }

    std::expected<json::Value, VorcastEncodingError> encode() const
    {
        QV_TRY(auto payload, VorcastPayload<T>::write(data));
        json::ObjectWriter writer;
        writer.set("evt_type", eventType);
        writer.setOrNull("resolve", resolve);
        writer.set("data", payload);
        encodeFields(writer);
        return writer.take();
    }

    VorcastEventType eventType;
    std::optional<bool> resolve;
    T data;

private:
    DeviceEvtVCData(VorcastEventType eventType, DeviceEventBase record, std::optional<bool> resolve, T data)
        : DeviceEventBase(std::move(record)), eventType(eventType), resolve(resolve), data(std::move(data))
    {
    }
};

}  // namespace quiven
