// A container's layout factor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quiven {

enum class ContainerFormat : uint8_t { raid6 = 0, raid0 = 2 };

// The case of a raw value: 0 and 2; nothing for every other value.
std::optional<ContainerFormat> containerFormatFromRawValue(uint8_t raw);
constexpr uint8_t rawValue(ContainerFormat f) { return static_cast<uint8_t>(f); }
// "RAID-6" / "RAID-0" in the user's language (keys "PROTECTION_RAID6", "PROTECTION_RAID0").
std::string displayName(ContainerFormat f);

}  // namespace quiven
