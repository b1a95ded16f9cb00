// One listener of the service (sign-in, API or storage): its routes, its WebSocket gate, its HTTP
// server and the front that listens on the loopback port.
#pragma once

#include "sim/cloud/FrontServer.h"
#include "sim/cloud/HttpFrontend.h"
#include "sim/cloud/Router.h"
#include "sim/cloud/WebSocketGate.h"

#include <QSslConfiguration>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace sim::cloud {

class Switches;

class HttpListener {
public:
    using Log = std::function<void(const Request&, const std::string& route, const Reply&)>;

    HttpListener(Listener kind, int64_t maxBody, TokenService& tokens, Switches& switches, Log log);
    // Listens on 127.0.0.1:port (0: a free port); the port taken, or why not.
    std::expected<uint16_t, std::string> listen(uint16_t port, FrontServer::Tls tls);

    Listener kind() const { return kind_; }
    uint16_t port() const { return port_; }
    Router& router() { return router_; }
    WebSocketGate& gate() { return gate_; }

private:
    Listener kind_;
    int64_t maxBody_;
    Switches& switches_;
    Log log_;
    uint16_t port_ = 0;
    Router router_;
    WebSocketGate gate_;
    std::unique_ptr<HttpFrontend> http_;  // owns the front once bound; goes first
};

}  // namespace sim::cloud
