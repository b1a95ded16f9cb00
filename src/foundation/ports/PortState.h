// A device port's life-cycle state as the storage driver reports it; only a port in PS_QRUN
// carries commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quiven {

enum class PortState : uint8_t { INVALID = 0, PS_ENUM = 1, PS_OPEN = 2, PS_LINK = 3, PS_QRUN = 4 };

// The case of a raw value; nothing above 4.
constexpr std::optional<PortState> portStateFromRawValue(uint8_t raw)
{
    if (raw > 4)
        return std::nullopt;
    return static_cast<PortState>(raw);
}

// "INVALID", "PS_ENUM", "PS_OPEN", "PS_LINK", "PS_QRUN".
std::string_view portStateName(PortState state);

}  // namespace quiven
