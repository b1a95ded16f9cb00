// The WebSocket side of a listener. The front hands it every upgrade request whose head it has
// read; the gate finds the upgrade route of the path, lets its check refuse the upgrade with a
// real HTTP status (no route: 404; a ws-refuse switch: its status), and otherwise gives the
// connection to QWebSocketServer::handleConnection and the accepted socket to the route.
// A hang switch leaves the upgrade unanswered (the client gives up at its own time-out); a hold
// switch answers it, refused or accepted, on the control command `release`.
#pragma once

#include "sim/cloud/Reply.h"
#include "sim/cloud/Request.h"

#include <QWebSocketServer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace sim::cloud {

class Switches;

class WebSocketGate {
public:
    // A refusal, or nothing to accept.
    using Check = std::function<std::optional<Reply>(const Request&)>;
    // Takes the open socket (and its ownership).
    using Accept = std::function<void(QWebSocket*, const Request&)>;
    using Log = std::function<void(const Request&, const std::string& route, const Reply&)>;

    WebSocketGate(Switches& switches, Log log);
    void add(const std::string& pattern, Check check, Accept accept);
    void handle(QTcpSocket* socket, const Request& head);

private:
    struct Route {
        std::string text;
        std::vector<std::string> pattern;
        Check check;
        Accept accept;
    };
    const Route* find(const Request& request) const;
    // The route's check, then the refusal or the upgrade.
    void answer(QTcpSocket* socket, const Request& head, const Route& route);
    void accepted();
    // Logs the channel's end once it is closed: method "CLOSE", its close code as the status,
    // its close reason as the body.
    void logClose(QWebSocket* ws, const Request& opening, const std::string& route);

    Switches& switches_;
    Log log_;
    QWebSocketServer server_;
    std::vector<Route> routes_;
};

}  // namespace sim::cloud
