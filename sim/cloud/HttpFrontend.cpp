/*
 * Turns a Qt HTTP request into a Request, asks for a switch that applies to it, and lets the size
 * limit, the switch or the router settle the Reply. The reply is logged first, then sent at once,
 * delayed, held, or replaced by a dropped, silent or streamed connection. The created, delay and
 * hold switches still run the router and change only the status or the moment of the answer.
 * Responders that outlast the handler live in hung_ or in the waiting lambda, and the streaming
 * timers belong to the socket, so they end with it.
 */
#include "sim/cloud/HttpFrontend.h"

#include "sim/cloud/FrontServer.h"
#include "sim/cloud/Reply.h"
#include "sim/cloud/Router.h"
#include "sim/cloud/Switches.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace sim::cloud {

namespace {

void send(QHttpServerResponder& responder, const Reply& reply)
{
    // The cast passes on any number a switch sets, even one the enum has no name for.
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Type", QByteArray::fromStdString(reply.contentType));
    responder.writeHeader("Content-Length", QByteArray::number(qsizetype(reply.body.size())));
    for (const auto& [k, v] : reply.headers)
        responder.writeHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    responder.writeBody(QByteArray::fromStdString(reply.body));
}

std::string methodName(QHttpServerRequest::Method m)
{
    // valueToKey gives null for a value outside the enum, hence the fallback; Get becomes "GET".
    const char* key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(static_cast<int>(m));
    return key ? QByteArray(key).toUpper().toStdString() : "UNKNOWN";
}

}  // namespace

HttpFrontend::HttpFrontend(Listener listener, int64_t maxBody, const Router& router, Switches& switches, Log log)
    : listener_(listener), maxBody_(maxBody), router_(router), switches_(switches), log_(std::move(log))
{
}

// Defined here because the header only forward-declares QHttpServerResponder, and destroying hung_
// needs the complete type.
HttpFrontend::~HttpFrontend() = default;

Request HttpFrontend::convert(const QHttpServerRequest& request, QTcpSocket* socket) const
{
    Request r;
    r.listener = listener_;
    // A socket without the property yields 0.
    r.connection = socket->property(FrontServer::kConnectionProperty).toULongLong();
    r.method = methodName(request.method());
    QUrl url = request.url();
    // Fully encoded parts keep the escapes as sent: "/a%2Fb?x=1" stays one segment "a%2Fb" instead
    // of gaining a slash.
    r.setTarget(url.path(QUrl::FullyEncoded).toStdString() +
                (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toStdString() : ""));
    // HTTP header names ignore case, so they are lowered once here and lookups can compare
    // plainly.
    for (const auto& [k, v] : request.headers())
        r.headers.emplace_back(k.toLower().toStdString(), v.toStdString());
    r.body = request.body().toStdString();
    return r;
}

bool HttpFrontend::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Request r = convert(request, socket);
    std::string route = router_.match(r);
    auto responder = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
    Reply reply;
    auto sw = switches_.take(r.method, r.path(), {"status", "raw", "created", "drop", "hang", "delay", "hold", "redirect", "endless", "oversized"});
    // An empty kind fails every comparison below and leads to the plain dispatch and send; sw is
    // dereferenced only under a non-empty kind.
    std::string kind = sw ? sw->kind : "";
    if (static_cast<int64_t>(r.body.size()) > maxBody_) {
        reply = Reply::detail(413, "Request body too large");
    } else if (kind == "status") {
        reply = Reply::error(sw->status, sw->errorClass);
        reply.headers.insert(reply.headers.end(), sw->headers.begin(), sw->headers.end());
    } else if (kind == "raw") {
        reply.status = sw->status;
        reply.contentType = sw->contentType;
        reply.body = sw->body;
        reply.headers = sw->headers;
    } else if (kind == "redirect") {
        reply = Reply::detail(302, "Found");
        reply.status = sw->status;
        reply.headers.push_back({"Location", sw->location});
    } else if (kind == "drop" || kind == "hang") {
        // Status 0 is no HTTP status; with the kind as error class it tells the log that no answer
        // was written.
        reply.status = 0;
        reply.errorClass = kind;
    } else if (kind == "endless" || kind == "oversized") {
        reply.status = 200;
        reply.contentType = sw->contentType;
        reply.errorClass = kind;
    } else {
        // For delay and hold too the router runs now, so its effects come at once and only the
        // answer waits.
        reply = router_.dispatch(r);
        if (kind == "created" && reply.status == 200)
            reply.status = 201;
    }
    // Logged before anything is written, so a delayed or held request appears when it was handled,
    // not when it was answered.
    log_(r, route, reply);
    if (kind == "drop") {
        // Queued, so that the abort runs from the event loop once this handler has returned, not
        // while the server is still working on the socket.
        QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
    } else if (kind == "hang") {
        // Keeping the responder with nothing written leaves the client waiting on an open
        // connection.
        hung_.push_back(std::move(responder));
    } else if (kind == "endless") {
        // The head, then a body without a length that never ends: a chunk whenever the socket has
        // written the last, until the client goes.
        // With a pace, 1 KiB at a time: never idle, never done.
        responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder->writeHeader("Content-Type", QByteArray::fromStdString(sw->contentType));
        responder->writeHeader("Connection", "close");
        // Taken before the move empties the unique_ptr; the responder itself stays at this address
        // even when the vector grows.
        QHttpServerResponder* open = responder.get();
        hung_.push_back(std::move(responder));
        auto* timer = new QTimer(socket);
        QPointer<QTcpSocket> alive(socket);
        // With ms = 500 the client gets 1 KiB every half second; with ms = 0 up to 64 KiB about
        // every millisecond.
        const qsizetype chunk = sw->ms > 0 ? 1024 : 64 * 1024;
        // Skipping a tick while 1 MiB or more is unsent bounds the memory a slow reader can cost.
        QObject::connect(timer, &QTimer::timeout, socket, [open, alive, chunk] {
            if (alive && alive->state() == QAbstractSocket::ConnectedState && alive->bytesToWrite() < (1 << 20))
                open->writeBody(QByteArray(chunk, 'x'));
        });
        timer->start(std::max(sw->ms, 1));
    } else if (kind == "oversized") {
        // The length first, then the body as the socket takes it, so that the mock never holds it whole.
        responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder->writeHeader("Content-Type", QByteArray::fromStdString(sw->contentType));
        responder->writeHeader("Content-Length", QByteArray::number(qint64(sw->bytes)));
        QHttpServerResponder* open = responder.get();
        hung_.push_back(std::move(responder));
        auto* timer = new QTimer(socket);
        QPointer<QTcpSocket> alive(socket);
        // The count is shared because a lambda's own copies are const in its body and could not be
        // decreased.
        auto left = std::make_shared<int64_t>(sw->bytes);
        QObject::connect(timer, &QTimer::timeout, socket, [open, alive, left, timer] {
            if (!alive || alive->state() != QAbstractSocket::ConnectedState || *left == 0) {
                timer->stop();
                return;
            }
            if (alive->bytesToWrite() >= (1 << 20))
                return;
            // The last chunk is only the rest, so the body matches Content-Length: 100000 bytes go
            // as 65536 and 34464, and the next tick finds 0 and stops the timer.
            const qsizetype n = qsizetype(std::min<int64_t>(*left, 64 * 1024));
            *left -= n;
            open->writeBody(QByteArray(n, 'x'));
        });
        timer->start(1);
    } else if (kind == "delay" || kind == "hold") {
        // Shared ownership keeps the lambda copyable, as a std::function demands; the reply is
        // captured by value because the local one ends with this call.
        std::shared_ptr<QHttpServerResponder> later(responder.release());
        QPointer<QTcpSocket> alive(socket);
        auto answer = [later, alive, reply] {
            if (alive)
                send(*later, reply);
        };
        if (kind == "hold")
            switches_.hold(std::move(answer));
        else
            QTimer::singleShot(sw->ms, this, std::move(answer));
    } else {
        send(*responder, reply);
    }
    // True tells Qt the request was taken, even when it is dropped or left hanging.
    return true;
}

// Qt calls this when handleRequest returns false, which it does not do here; the override is
// needed because the base declares it pure virtual.
void HttpFrontend::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}

}  // namespace sim::cloud
