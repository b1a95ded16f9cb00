// The TCP (or TLS) server in front of a listener's HTTP server. It reads the head of each new
// connection's first request without taking it from the socket, and then refuses a head it
// cannot read (400, 431) or a body above the listener's limit (413) itself, hands a WebSocket
// upgrade to the gate, and passes every other connection on to the HTTP server, which binds to
// this server and takes it as a pending connection. (The HTTP server of Qt 6.4 would pass an
// upgrade on without any check.)
#pragma once

#include "sim/cloud/Reply.h"
#include "sim/cloud/Request.h"

#include <QSslConfiguration>
#include <QTcpServer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sim::cloud {

class WebSocketGate;

class FrontServer : public QTcpServer {
public:
    using Log = std::function<void(const Request&, const std::string& route, const Reply&)>;
    static constexpr const char* kConnectionProperty = "qvConnection";

    // What a new connection's TLS presents, asked for each connection; none for plain TCP.
    using Tls = std::function<std::optional<QSslConfiguration>()>;

    FrontServer(Listener listener, int64_t maxBody, Tls tls, WebSocketGate& gate, Log log, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void examine(QTcpSocket* socket);
    void refuse(QTcpSocket* socket, const Request& request, const Reply& reply);

    Listener listener_;
    int64_t maxBody_;
    Tls tls_;
    WebSocketGate& gate_;
    Log log_;
    uint64_t connections_ = 0;
};

}  // namespace sim::cloud
