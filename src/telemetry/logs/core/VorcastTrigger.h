// Why a forced diagnostic capture of a device was started.
#pragma once

#include <string_view>

namespace quiven {

enum class VorcastTrigger { containerCreation, containerRename, containerDeletion, deviceRename, deviceAttach };

// "CONTAINER_CREATION", "CONTAINER_RENAME", "CONTAINER_DELETION", "DEVICE_RENAME", "DEVICE_ATTACH".
std::string_view rawValue(VorcastTrigger trigger);

}  // namespace quiven
