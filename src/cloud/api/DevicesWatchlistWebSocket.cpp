/*
 * Builds the addresses of a device's two watch-list channels, working out path and query once at
 * construction with the helpers the HTTP endpoints use.
 */
#include "cloud/api/DevicesWatchlistWebSocket.h"

#include "cloud/api/CatalogueEndpoint.h"

namespace quiven {

// The kind picks the last part of the path: for device "d1", sendUpdates gives
// "/devices/v2/device/d1/watchlist/update" and watchUpdates ends in "/watchlist/watch".
DevicesWatchlistWebSocket::DevicesWatchlistWebSocket(Case kind, const std::string& fguid,
                                                     const std::optional<std::string>& orgId)
    : kind_(kind),
      path_(CatalogueEndpoint::devicePath(fguid, kind == Case::sendUpdates ? "/watchlist/update" : "/watchlist/watch")),
      query_(CatalogueEndpoint::withOrg(std::nullopt, orgId))
{
}

DevicesWatchlistWebSocket DevicesWatchlistWebSocket::sendUpdates(const std::string& fguid,
                                                                 const std::optional<std::string>& orgId)
{
    return {Case::sendUpdates, fguid, orgId};
}

DevicesWatchlistWebSocket DevicesWatchlistWebSocket::watchUpdates(const std::string& fguid,
                                                                  const std::optional<std::string>& orgId)
{
    return {Case::watchUpdates, fguid, orgId};
}

}  // namespace quiven
