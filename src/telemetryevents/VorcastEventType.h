// The kind of a telemetry event, as evt_data's "evt_type" names it.
#pragma once

#include <optional>
#include <string_view>

#include "security/JSONCoders.h"

namespace quiven {

enum class VorcastEventType { DeviceEvent, GeneralMetadata };

// "DEVICE_EVENT", "DCSM_GENERAL_METADATA".
std::string_view rawValue(VorcastEventType type);
// Exact match of a raw value; any other text gives none.
std::optional<VorcastEventType> vorcastEventTypeFromRaw(std::string_view text);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::VorcastEventType>
    : RawTextCoder<quiven::VorcastEventType, quiven::vorcastEventTypeFromRaw, quiven::rawValue> {};
