// The model family of a device, from the platform text it reports.
#pragma once

#include <string_view>

namespace quiven {

enum class DeviceType { dorvex, tessuk, unknown };

// Lower-cased, "quiven-dorvex" is dorvex and "quiven-tessuk" tessuk; any other text unknown.
DeviceType deviceTypeFromModel(std::string_view model);

// "Dorvex", "Tessuk" or "Unknown", shown as they are (not localised).
std::string_view name(DeviceType type);

}  // namespace quiven
