/*
 * Sorts devices into model families by comparing the whole lower-cased platform text, and gives
 * the fixed word for each family.
 */
#include "foundation/DeviceType.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace quiven {

DeviceType deviceTypeFromModel(std::string_view model)
{
    std::string lower(model);
    // The unsigned parameter keeps bytes above 127 within the range std::tolower accepts; a
    // negative char would be undefined.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "quiven-dorvex")
        return DeviceType::dorvex;
    if (lower == "quiven-tessuk")
        return DeviceType::tessuk;
    return DeviceType::unknown;
}

std::string_view name(DeviceType type)
{
    switch (type) {
    case DeviceType::dorvex: return "Dorvex";
    case DeviceType::tessuk: return "Tessuk";
    case DeviceType::unknown: return "Unknown";
    }
    return "Unknown";
}

}  // namespace quiven
