/*
 * Decides, from the first request head, who gets a new connection. A socket is set up and
 * numbered, then examined each time data arrives until its head can be judged; after that it goes
 * to exactly one of refusal, WebSocket gate or HTTP server. The head is only peeked at, so the
 * next owner still finds it in the socket.
 */
#include "sim/cloud/FrontServer.h"

#include "sim/cloud/RawReply.h"
#include "sim/cloud/RequestHead.h"
#include "sim/cloud/WebSocketGate.h"

#include <QSslSocket>
#include <QTimer>

namespace sim::cloud {

FrontServer::FrontServer(Listener listener, int64_t maxBody, Tls tls, WebSocketGate& gate, Log log, QObject* parent)
    : QTcpServer(parent), listener_(listener), maxBody_(maxBody), tls_(std::move(tls)), gate_(gate), log_(std::move(log))
{
}

void FrontServer::incomingConnection(qintptr handle)
{
    QTcpSocket* socket = nullptr;
    // Asked anew each time, so a changed configuration applies from the next connection on.
    const std::optional<QSslConfiguration> tls = tls_ ? tls_() : std::nullopt;
    if (tls) {
        auto* ssl = new QSslSocket(this);
        ssl->setSslConfiguration(*tls);
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
    }
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Numbers start at 1. The property stays on the socket, so the number can still be read after
    // the handover.
    socket->setProperty(kConnectionProperty, QVariant::fromValue<qulonglong>(++connections_));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { examine(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
    // The handshake needs the descriptor set above. examine() then sees decrypted bytes, the same
    // as over plain TCP.
    if (tls)
        static_cast<QSslSocket*>(socket)->startServerEncryption();
}

void FrontServer::refuse(QTcpSocket* socket, const Request& request, const Reply& reply)
{
    log_(request, "", reply);
    socket->write(closingResponse(reply));
    // Reading on, and dropping, what the client still sends keeps the answer from being lost to a
    // reset; the client closes once it has the answer, a silent one is cut off after ten seconds.
    socket->readAll();
    // These connections use the socket as context, not this server, and so does the timer: if the
    // socket is deleted before the ten seconds are up, the timer's call is dropped.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
}

void FrontServer::examine(QTcpSocket* socket)
{
    RequestHead head;
    auto status = RequestHead::parse(socket->peek(RequestHead::kMaxSize), head);
    // The bytes stay buffered, and the next readyRead parses the head again from its start.
    if (status == RequestHead::Status::Incomplete)
        return;
    // This drops both handlers set in incomingConnection, so the head is not examined twice. The
    // deletion on disconnect goes with them, which is why the refusal and upgrade paths connect
    // their own.
    disconnect(socket, nullptr, this, nullptr);
    head.request.listener = listener_;
    head.request.connection = socket->property(kConnectionProperty).toULongLong();
    if (status == RequestHead::Status::Malformed)
        return refuse(socket, head.request, Reply::detail(400, "Malformed request"));
    if (status == RequestHead::Status::TooLarge)
        return refuse(socket, head.request, Reply::detail(431, "Request head too large"));
    if (head.upgradeWebSocket) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return gate_.handle(socket, head.request);
    }
    // A body of exactly the limit still passes.
    if (head.contentLength && *head.contentLength > maxBody_)
        return refuse(socket, head.request, Reply::detail(413, "Request body too large"));
    // The socket must be queued before the signal below, so that the HTTP server can have taken it
    // and be listening when readyRead is emitted.
    addPendingConnection(socket);
    // The HTTP server reads on readyRead only, and the head is already in the socket's buffer.
    Q_EMIT socket->readyRead();
}

}  // namespace sim::cloud
