// The root of every telemetry event: the fields of VorcastEventFields, the event's identifier
// and its JSON form. Only its two kinds are ever made, the general-metadata event
// (DCSMVorcastEvent) and the device event (DeviceEvtVorcastEvent); events are shared by whoever
// holds them, so they live in shared pointers.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "json/Json.h"
#include "telemetryevents/VorcastEventError.h"
#include "telemetryevents/VorcastEventFields.h"
#include "telemetryevents/VorcastEventType.h"

namespace quiven {

class VorcastEventBase : public VorcastEventFields {
public:
    virtual ~VorcastEventBase() = default;

    virtual VorcastEventType getEventType() const = 0;

    // The complete document of the event's kind; fails only for event data that JSON cannot hold.
    virtual std::expected<json::Value, VorcastEncodingError> encode() const = 0;
    std::expected<std::string, VorcastEncodingError> encodeText() const;

    // deviceID "_" ts (milliseconds, UTC) "_" eventSubject "_" the event type's raw value,
    // computed on every read. An event and its decoded copy have the same identifier.
    std::string uniqueID() const;
    static std::string makeUniqueID(std::string_view deviceID, Date ts, std::string_view eventSubject,
                                    std::string_view eventType);

protected:
    explicit VorcastEventBase(VorcastEventFields fields) : VorcastEventFields(std::move(fields)) {}

    // The base keys, into the event's own object after its "evt_data".
    void encodeFields(json::ObjectWriter& writer) const;
    // The event's "evt_data", which must be present and not null.
    static json::Result<json::Node> eventDataNode(const json::ObjectReader& object);
    // The base keys of the event's object, the optional ones absent when missing or null.
    static std::expected<VorcastEventFields, VorcastEventError> decodeFields(const json::ObjectReader& object);
};

using VorcastEventPtr = std::shared_ptr<VorcastEventBase>;

}  // namespace quiven
