/*
 * Derives a battery level from a charge percentage, and separately decodes a level that arrives as
 * its raw number.
 */
#include "logpages/LogBLEInfo.h"

namespace quiven {

BatteryState batteryStateFromCharge(int64_t charge)
{
    if (charge == 100)
        return BatteryState::full;
    // For whole numbers the ranges meet without a gap: 41 is medium, 40 and 11 are low, 10 falls
    // through to critically low.
    if (charge >= 41 && charge <= 99)
        return BatteryState::medium;
    if (charge >= 11 && charge <= 40)
        return BatteryState::low;
    return BatteryState::criticallyLow;
}

std::optional<BatteryState> batteryStateFromRawValue(int64_t raw)
{
    // Checked before the cast, which would itself accept 4 or -1. A new level needs a higher bound
    // here.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<BatteryState>(raw);
}

}  // namespace quiven

namespace quiven::json {

Result<BatteryState> Coder<BatteryState>::decode(const Node& n)
{
    QV_TRY(const int64_t raw, decodeNode<int64_t>(n));
    auto state = batteryStateFromRawValue(raw);
    if (!state)
        return std::unexpected(n.error("no battery level has the value " + std::to_string(raw)));
    return *state;
}

}  // namespace quiven::json
