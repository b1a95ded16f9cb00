// The HTTP side of a device's watch list. Errors: DeviceAPIError.
#pragma once

#include <optional>
#include <string>

#include "cloud/api/CatalogueEndpoint.h"

namespace quiven {

// Describes the HTTP calls on a device's watch list, each made by a static factory that pairs a
// Case with its parts. The live channels are separate endpoints, in DevicesWatchlistWebSocket.
class DevicesWatchlist : public CatalogueEndpoint {
public:
    enum class Case { retrieveMetrics, removeWatcher };

    static DevicesWatchlist retrieveMetrics(const std::string& fguid, const std::optional<std::string>& orgId);
    // Both identifiers are passed unencoded; the factory encodes them.
    static DevicesWatchlist removeWatcher(const std::string& fguid, const std::string& clientId,
                                          const std::optional<std::string>& orgId);

    Case kind() const { return kind_; }

private:
    DevicesWatchlist(Case kind, Parts parts) : CatalogueEndpoint(std::move(parts)), kind_(kind) {}
    Case kind_;
};

}  // namespace quiven
