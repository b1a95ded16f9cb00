// Why a diagnostic capture of a device ran: its reason, and for a forced capture its trigger.
// The texts become parts of the capture's correlation id.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

enum class VorcastTrigger { containerCreation, containerRename, containerDeletion, deviceRename, deviceAttach };

// "CONTAINER_CREATION", "CONTAINER_RENAME", "CONTAINER_DELETION", "DEVICE_RENAME", "DEVICE_ATTACH".
std::string_view rawValue(VorcastTrigger trigger);
// The trigger of a text above, or none for any other text.
std::optional<VorcastTrigger> vorcastTriggerFromRaw(std::string_view text);

enum class VorcastReason { fault, periodic, forcedPeriodic };

// "FAULT", "PERIODIC_USER", "PERIODIC_FORCED".
std::string_view rawValue(VorcastReason reason);
// The reason of a text above, or none for any other text.
std::optional<VorcastReason> vorcastReasonFromRaw(std::string_view text);

}  // namespace quiven
