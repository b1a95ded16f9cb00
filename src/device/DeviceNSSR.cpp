/*
 * Maps each reset kind to its text and back through one table, and derives the register value from
 * that text.
 */
#include "device/DeviceNSSR.h"

#include <array>
#include <utility>

namespace quiven {

namespace {

// A new kind needs a row here and a larger array size; without a row its text is empty and its
// register value 0.
constexpr std::array<std::pair<DeviceNSSR, std::string_view>, 8> kNSSRTexts = {{
    {DeviceNSSR::boot, "boot"},
    {DeviceNSSR::core, "core"},
    {DeviceNSSR::halt, "halt"},
    {DeviceNSSR::leds, "leds"},
    {DeviceNSSR::ping, "ping"},
    {DeviceNSSR::quit, "quit"},
    {DeviceNSSR::sync, "sync"},
    {DeviceNSSR::NVMe, "NVMe"},
}};

}  // namespace

std::optional<DeviceNSSR> deviceNSSRFromRaw(std::string_view text)
{
    for (const auto& [kind, raw] : kNSSRTexts)
        if (raw == text)
            return kind;
    return std::nullopt;
}

std::string_view rawValue(DeviceNSSR kind)
{
    for (const auto& [k, raw] : kNSSRTexts)
        if (k == kind)
            return raw;
    return {};
}

uint32_t registerValue(DeviceNSSR kind)
{
    uint32_t value = 0;
    // Each letter moves the earlier ones up by eight bits: "boot" grows from 0x62 through 0x626F
    // and 0x626F6F to 0x626F6F74.
    for (char c : rawValue(kind))
        value = value << 8 | static_cast<uint8_t>(c);
    return value;
}

}  // namespace quiven
