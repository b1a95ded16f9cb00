#include "ui/kit/core/ByteCountText.h"

#include <fmt/format.h>

#include <cmath>

namespace quiven {

std::string byteCountText(int64_t bytes, ByteCountStyle style)
{
    if (bytes == 0)
        return "Zero KB";
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    const double base = style == ByteCountStyle::binary ? 1024.0 : 1000.0;
    const bool negative = bytes < 0;
    // In double, so that the most negative count has a magnitude too.
    double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < base)
        return fmt::format("{}{} {}", negative ? "-" : "", static_cast<uint64_t>(magnitude), magnitude == 1 ? "byte" : "bytes");
    size_t unit = 0;
    magnitude /= base;
    // Rounded to hundredths first, so that 999.999 KB reads "1 MB" rather than "1000 KB".
    while (unit + 1 < std::size(kUnits) && std::round(magnitude * 100) / 100 >= base) {
        magnitude /= base;
        ++unit;
    }
    std::string number = fmt::format("{:.2f}", std::round(magnitude * 100) / 100);
    while (number.back() == '0')
        number.pop_back();
    if (number.back() == '.')
        number.pop_back();
    return fmt::format("{}{} {}", negative ? "-" : "", number, kUnits[unit]);
}

}  // namespace quiven
