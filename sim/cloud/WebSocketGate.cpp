/*
 * Judges WebSocket upgrade requests and hands the accepted ones to their routes. handle receives a
 * socket whose head is parsed but still in its buffer, finds the route and applies the switches;
 * answer then runs the route's check and either writes a refusal or gives the socket to server_.
 * Once the handshake is done, accepted rebuilds the request from the QWebSocket, finds the route
 * again and calls its accept function.
 */
#include "sim/cloud/WebSocketGate.h"

#include "sim/cloud/RawReply.h"
#include "sim/cloud/Router.h"
#include "sim/cloud/Switches.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

namespace sim::cloud {

WebSocketGate::WebSocketGate(Switches& switches, Log log)
    : switches_(switches), log_(std::move(log)), server_("quiven-cloud-mock", QWebSocketServer::NonSecureMode)
{
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] { accepted(); });
}

// Routes are tried in the order they were added and the first fit wins. A held request keeps a
// pointer to its route, so routes belong to set-up, before the first request.
void WebSocketGate::add(const std::string& pattern, Check check, Accept accept)
{
    routes_.push_back({pattern, Router::split(pattern), std::move(check), std::move(accept)});
}

const WebSocketGate::Route* WebSocketGate::find(const Request& request) const
{
    for (const auto& r : routes_)
        if (Router::fits(r.pattern, request.segments, nullptr))
            return &r;
    return nullptr;
}

void WebSocketGate::handle(QTcpSocket* socket, const Request& head)
{
    const Route* route = find(head);
    std::optional<Reply> refusal;
    if (!route) {
        refusal = Reply::detail(404, "Not Found");
    } else if (auto s = switches_.take("GET", head.path(), {"ws-refuse"})) {
        refusal = s->errorClass.empty() ? Reply::detail(s->status, "WebSocket refused") : Reply::error(s->status, s->errorClass);
    } else if (auto later = switches_.take("GET", head.path(), {"hang", "hold"})) {
        // Nothing is written and the socket stays open, so the client waits; status 0 in the log
        // stands for no answer.
        if (later->kind == "hang") {
            Reply unanswered;
            unanswered.status = 0;
            log_(head, route->text, unanswered);
            return;
        }
        // The client may be gone by the time the hold ends: the QPointer is null once the socket
        // is deleted. The head is copied because the caller's reference will no longer be valid.
        QPointer<QTcpSocket> alive(socket);
        switches_.hold([this, alive, head, route] {
            if (alive)
                answer(alive, head, *route);
        });
        return;
    }
    if (refusal) {
        log_(head, route ? route->text : "", *refusal);
        socket->write(closingResponse(*refusal));
        socket->disconnectFromHost();
        return;
    }
    answer(socket, head, *route);
}

void WebSocketGate::answer(QTcpSocket* socket, const Request& head, const Route& route)
{
    // The check runs here rather than in handle, so a held request is judged by the state at its
    // release.
    if (auto refusal = route.check(head)) {
        log_(head, route.text, *refusal);
        socket->write(closingResponse(*refusal));
        socket->disconnectFromHost();
        return;
    }
    // This reply exists only for the log; server_ writes the real 101 response itself.
    Reply upgraded;
    upgraded.status = 101;
    log_(head, route.text, upgraded);
    server_.handleConnection(socket);
    // The head is still in the socket's buffer: let the WebSocket server read it now.
    Q_EMIT socket->readyRead();
}

void WebSocketGate::accepted()
{
    // One signal may find several finished handshakes, so the queue is emptied each time.
    while (QWebSocket* ws = server_.nextPendingConnection()) {
        Request r;
        QUrl url = ws->requestUrl();
        // Path and query stay percent-encoded, as they stood in the request line, so that the
        // target is split the same way as in handle.
        r.setTarget(url.path(QUrl::FullyEncoded).toStdString() +
                    (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toStdString() : ""));
        for (const auto& name : ws->request().rawHeaderList())
            r.headers.emplace_back(name.toLower().toStdString(), ws->request().rawHeader(name).toStdString());
        if (const Route* route = find(r)) {
            // Connected before accept runs, so a channel that its route closes at once is logged
            // as well.
            logClose(ws, r, route->text);
            route->accept(ws, r);
        } else {
            ws->deleteLater();
        }
    }
}

// Logs the end of a channel as a made-up request with the method "CLOSE": the body is the close
// reason and the status the close code, such as 1000. The opening request is copied because it is
// gone by the time the socket disconnects.
void WebSocketGate::logClose(QWebSocket* ws, const Request& opening, const std::string& route)
{
    Request close = opening;
    close.method = "CLOSE";
    close.headers.clear();
    QObject::connect(ws, &QWebSocket::disconnected, ws, [this, ws, close, route]() mutable {
        close.body = ws->closeReason().toStdString();
        Reply closed;
        closed.status = ws->closeCode();
        log_(close, route, closed);
    });
}

}  // namespace sim::cloud
