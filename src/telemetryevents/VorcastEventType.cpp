/*
 * Maps an event type to its raw text and back; both directions spell the same two strings, so a
 * changed text must change in both.
 */
#include "telemetryevents/VorcastEventType.h"

namespace quiven {

std::string_view rawValue(VorcastEventType type)
{
    return type == VorcastEventType::DeviceEvent ? "DEVICE_EVENT" : "DCSM_GENERAL_METADATA";
}

std::optional<VorcastEventType> vorcastEventTypeFromRaw(std::string_view text)
{
    if (text == "DEVICE_EVENT")
        return VorcastEventType::DeviceEvent;
    if (text == "DCSM_GENERAL_METADATA")
        return VorcastEventType::GeneralMetadata;
    return std::nullopt;
}

}  // namespace quiven
