/*
 * Converts between raw values, layout cases and localized names.
 */
#include "foundation/driverchecks/ContainerFormat.h"

#include "platform/bundle/Bundle.h"

namespace quiven {

// A plain cast of raw 1 would compile and give a value that is neither case, so the switch admits
// just the known ones.
std::optional<ContainerFormat> containerFormatFromRawValue(uint8_t raw)
{
    switch (raw) {
    case 0: return ContainerFormat::raid6;
    case 2: return ContainerFormat::raid0;
    default: return std::nullopt;
    }
}

std::string displayName(ContainerFormat f)
{
    bool raid6 = f == ContainerFormat::raid6;
    return platform::bundle::localizedString(platform::bundle::resourceDirectory(),
                                             raid6 ? "PROTECTION_RAID6" : "PROTECTION_RAID0",
                                             raid6 ? "RAID-6" : "RAID-0");
}

}  // namespace quiven
