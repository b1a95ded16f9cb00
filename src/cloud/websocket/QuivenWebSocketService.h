// The watch-list WebSocket service: the client's two tokens and a device's two channels.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <QCoroTask>

#include "cloud/websocket/QuivenWebSocketConnection.h"
#include "cloud/websocket/WebSocketFailure.h"

namespace quiven {

class QuivenWebSocketService {
public:
    using Opened = std::expected<QuivenWebSocketConnection, WebSocketFailure>;

    virtual ~QuivenWebSocketService() = default;
    virtual void updateAccessToken(std::string token) = 0;
    // Serves exactly the next channel opened through this client.
    virtual void updateDeviceToken(std::string token) = 0;
    // The channel the device's updates are sent on.
    virtual QCoro::Task<Opened> sendWatchlistUpdates(std::string fguid, std::optional<std::string> orgId) = 0;
    // The channel the device's frames are watched on.
    virtual QCoro::Task<Opened> watchWatchlistUpdates(std::string fguid, std::optional<std::string> orgId) = 0;
};

}  // namespace quiven
