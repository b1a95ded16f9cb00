// The body of an event submission: {"events": [...]}, each element the complete document of its
// own kind (general-metadata or device event), so one list may mix both. Only ever written.
#pragma once

#include <expected>
#include <vector>

#include "json/Json.h"
#include "telemetryevents/VorcastEventBase.h"

namespace quiven {

struct DeviceVorcastEventList {
    std::vector<VorcastEventPtr> events;  // "events", in list order

    // Each event written by its own class; fails with the first event that cannot be written.
    std::expected<json::Value, VorcastEncodingError> encode() const;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceVorcastEventList> {
    // As encode(); a request reports an event that cannot be written as a body that cannot be
    // encoded, with the event's error.
    static std::expected<Value, quiven::VorcastEncodingError> encode(const quiven::DeviceVorcastEventList& list);
};
