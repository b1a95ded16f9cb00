/*
 * Builds the two plain HTTP calls on a device's watch list, reading its metrics and removing one
 * watcher. Neither has a body.
 */
#include "cloud/api/DevicesWatchlist.h"

namespace quiven {

DevicesWatchlist DevicesWatchlist::retrieveMetrics(const std::string& fguid, const std::optional<std::string>& orgId)
{
    return {Case::retrieveMetrics,
            {RequestMethod::get, devicePath(fguid, "/watchlist/metrics"), withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

DevicesWatchlist DevicesWatchlist::removeWatcher(const std::string& fguid, const std::string& clientId,
                                                 const std::optional<std::string>& orgId)
{
    // The client identifier is encoded separately because devicePath encodes only the device's;
    // "a/b" ends the path in "a%2Fb".
    return {Case::removeWatcher, {RequestMethod::delete_, devicePath(fguid, "/watchlist/unwatch/" + pathSegment(clientId)),
                                  withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

}  // namespace quiven
