// The two file-system names of a container format, by their texts.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

enum class DriverVolumeFormatType {
    apfs,
    raw,
};

constexpr std::string_view rawValue(DriverVolumeFormatType type)
{
    return type == DriverVolumeFormatType::apfs ? "APFS" : "Raw";
}

// Only "APFS" and "Raw", in exactly that case, name a type.
constexpr std::optional<DriverVolumeFormatType> driverVolumeFormatTypeFromRawValue(std::string_view text)
{
    if (text == "APFS")
        return DriverVolumeFormatType::apfs;
    if (text == "Raw")
        return DriverVolumeFormatType::raw;
    return std::nullopt;
}

}  // namespace quiven
