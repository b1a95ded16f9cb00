// A device's firmware version in three parts, ordered part by part.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quiven {

struct VendorVersion {
    uint16_t major = 0;
    uint8_t minor = 0;
    uint8_t micro = 0;

    constexpr VendorVersion() = default;
    constexpr VendorVersion(uint16_t major_, uint8_t minor_, uint8_t micro_) : major(major_), minor(minor_), micro(micro_) {}
    // As the controller's vendor version register holds it: major in bits 16-31, minor in 8-15,
    // micro in 0-7; 0xFFFFFFFF (no version) reads as 0.0.0.
    static constexpr VendorVersion fromRawValue(uint32_t raw)
    {
        if (raw == 0xFFFFFFFFu)
            return {};
        return {static_cast<uint16_t>(raw >> 16), static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw)};
    }
    // A release text "major.minor.micro": pieces split at ".", empty pieces and pieces that are
    // not decimal numbers dropped; exactly three numbers within range, else nothing.
    static std::optional<VendorVersion> fromRelease(std::string_view fr);

    // The shared stand-in for "no version", 0.0.0 unless a caller changes it.
    static VendorVersion& zero();

    friend constexpr auto operator<=>(const VendorVersion&, const VendorVersion&) = default;
};

// The device firmware version of a firmware-information page: from the "fr" text of its device
// identity part, nothing when the part or the text is missing or the text is no version.
template <class FWInfo>
std::optional<VendorVersion> firmwareVersion(const FWInfo& fwinfo)
{
    if (!fwinfo.qvn || !fwinfo.qvn->fr)
        return std::nullopt;
    return VendorVersion::fromRelease(*fwinfo.qvn->fr);
}

}  // namespace quiven

template <>
struct std::hash<quiven::VendorVersion> {
    size_t operator()(const quiven::VendorVersion& v) const noexcept
    {
        size_t h = std::hash<uint16_t>{}(v.major);
        h = h * 31 + v.minor;
        return h * 31 + v.micro;
    }
};
