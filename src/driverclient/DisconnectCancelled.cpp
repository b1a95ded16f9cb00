/*
 * Builds the localised message for a cancelled eject, with deviceName filling the %@ placeholder.
 */
#include "driverclient/DisconnectCancelled.h"

#include "foundation/L10n.h"

namespace quiven {

std::string DisconnectCancelled::localizedDescription() const
{
    return L10n::text("DRIVER_USER_DISCONNECT_CANCELLED", "Ejecting device “%@” was cancelled.", "", {deviceName});
}

}  // namespace quiven
