/*
 * Turns the number of an address family into its enum value and refuses numbers the enum does not
 * name.
 */
#include "telemetryevents/DeviceHostIPType.h"

namespace quiven {

std::optional<DeviceHostIPType> deviceHostIPTypeFromRaw(int64_t value)
{
    // Checked before the cast, since casting 5 would give an enum value without a name.
    if (value == 4 || value == 6)
        return DeviceHostIPType(value);
    return std::nullopt;
}

}  // namespace quiven

namespace quiven::json {

Result<DeviceHostIPType> Coder<DeviceHostIPType>::decode(const Node& n)
{
    QV_TRY(auto raw, decodeNode<int64_t>(n));
    if (auto type = deviceHostIPTypeFromRaw(raw))
        return *type;
    return std::unexpected(n.error("unknown value " + n.value.dump()));
}

}  // namespace quiven::json
