// Opens a WebSocket channel to an endpoint.
#pragma once

#include <QCoroTask>

#include "cloud/websocket/QuivenWebSocketService.h"

namespace quiven {

class WebSocketEndpoint;

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // Reads everything it needs of the endpoint before it first suspends.
    virtual QCoro::Task<QuivenWebSocketService::Opened> connect(const WebSocketEndpoint& endpoint) = 0;
};

}  // namespace quiven
