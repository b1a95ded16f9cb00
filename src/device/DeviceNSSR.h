// The kinds of NVM subsystem reset and the 32-bit value the reset register takes for each:
// the kind's four ASCII letters read big-endian.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quiven {

enum class DeviceNSSR { boot, core, halt, leds, ping, quit, sync, NVMe };

// The kind whose text is exactly this one (letter case counts), none otherwise.
std::optional<DeviceNSSR> deviceNSSRFromRaw(std::string_view text);
std::string_view rawValue(DeviceNSSR kind);
uint32_t registerValue(DeviceNSSR kind);

}  // namespace quiven
