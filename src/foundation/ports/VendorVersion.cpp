/*
 * Parses a release text piece by piece without allocating, and holds the shared zero version,
 * created on first use.
 */
#include "foundation/ports/VendorVersion.h"

#include "platform/oslog/Immortal.h"

#include <charconv>

namespace quiven {

std::optional<VendorVersion> VendorVersion::fromRelease(std::string_view fr)
{
    // Only three numbers can make a version: they are kept without a list, the rest only counted.
    long long numbers[3] = {};
    size_t count = 0;
    while (!fr.empty()) {
        size_t dot = fr.find('.');
        std::string_view piece = fr.substr(0, dot);
        // Without a further dot the rest becomes empty, which ends the loop.
        fr = dot == std::string_view::npos ? std::string_view{} : fr.substr(dot + 1);
        if (piece.empty())
            continue;
        long long n = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
        if (ec == std::errc() && end == piece.data() + piece.size()) {
            if (count < 3)
                numbers[count] = n;
            ++count;
        }
    }
    // The range is checked before the narrowing casts, which would otherwise turn a minor of 300
    // into 44.
    if (count != 3 || numbers[0] < 0 || numbers[0] > 65535 || numbers[1] < 0 || numbers[1] > 255 || numbers[2] < 0 ||
        numbers[2] > 255)
        return std::nullopt;
    return VendorVersion(static_cast<uint16_t>(numbers[0]), static_cast<uint8_t>(numbers[1]),
                         static_cast<uint8_t>(numbers[2]));
}

VendorVersion& VendorVersion::zero()
{
    static platform::oslog::Immortal<VendorVersion> value;
    return *value;
}

}  // namespace quiven
