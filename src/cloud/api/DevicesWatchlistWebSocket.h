// The two watch-list channels of one device: the one this host sends updates on, and the one it
// watches the device's frames on.
#pragma once

#include <optional>
#include <string>

#include "cloud/api/WebSocketEndpoint.h"

namespace quiven {

class DevicesWatchlistWebSocket : public WebSocketEndpoint {
public:
    enum class Case { sendUpdates, watchUpdates };

    static DevicesWatchlistWebSocket sendUpdates(const std::string& fguid, const std::optional<std::string>& orgId);
    static DevicesWatchlistWebSocket watchUpdates(const std::string& fguid, const std::optional<std::string>& orgId);

    Case kind() const { return kind_; }
    std::string path() const override { return path_; }
    std::optional<Fields> header() const override { return std::nullopt; }
    std::optional<Fields> queryParameters() const override { return query_; }

private:
    DevicesWatchlistWebSocket(Case kind, const std::string& fguid, const std::optional<std::string>& orgId);
    Case kind_;
    std::string path_;
    std::optional<Fields> query_;
};

}  // namespace quiven
