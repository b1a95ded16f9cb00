// The general-metadata event: the base fields and its DCSMVCData under "evt_data". Its type is
// the one its data names.
#pragma once

#include <expected>
#include <memory>

#include "telemetryevents/DCSMVCData.h"
#include "telemetryevents/VorcastEventBase.h"

namespace quiven {

class DCSMVorcastEvent : public VorcastEventBase {
public:
    DCSMVorcastEvent(VorcastEventFields fields, DCSMVCData eventData)
        : VorcastEventBase(std::move(fields)), eventData(std::move(eventData))
    {
    }

    // "evt_data" first, then the base keys of the same object.
    static std::expected<std::shared_ptr<DCSMVorcastEvent>, VorcastEventError> decode(const json::Node& node);

    VorcastEventType getEventType() const override { return eventData.eventType(); }
    std::expected<json::Value, VorcastEncodingError> encode() const override;

    const DCSMVCData eventData;
};

}  // namespace quiven
