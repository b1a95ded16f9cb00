/*
 * Writes an HTTP request by hand onto a TCP or TLS socket and passes the bytes that come back
 * through a reply reader. send creates an Exchange and start connects it; from then on socket
 * signals drive write, read and socketFailed, and a whole reply ends in answered. There a followed
 * redirect passes the handlers to a new Exchange with one more hop, and any other reply goes to
 * the finished handler. The signal connections hold shared pointers to the Exchange, which keep it
 * alive until release drops them.
 */
#include "cloud/core/VerbatimExchange.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

#include "cloud/core/HTTPReplyReader.h"
#include "platform/network/Redirects.h"

namespace quiven::verbatim {

namespace {

namespace network = platform::network;

// The request target: the address from the first "/" after its authority, without a fragment.
std::string targetOf(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t path = url.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
    if (path == std::string::npos)
        return "/";
    std::string target = url.substr(path, url.find('#', path) - path);
    if (target.empty() || target.front() != '/')
        target.insert(0, "/");
    return target;
}

bool hasField(const HTTPRequest& request, std::string_view name)
{
    for (const auto& [field, value] : request.headers)
        if (QByteArray::fromStdString(field).compare(QByteArray(name.data(), qsizetype(name.size())),
                                                     Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(HTTPRequest request, QSslConfiguration tls, std::chrono::milliseconds timeout, Handlers handlers)
        : request_(std::move(request)), tls_(std::move(tls)), timeout_(timeout), handlers_(std::move(handlers)),
          reader_(request_.method == "HEAD")
    {
    }

    // Needs an owning shared_ptr, since shared_from_this is used. The signals are connected before
    // the connection is opened, so none is missed.
    void start()
    {
        url_ = QUrl::fromEncoded(QByteArray::fromStdString(request_.url), QUrl::StrictMode);
        const QString scheme = url_.scheme();
        // This end comes before the socket and timer exist, which is why release checks both for
        // null.
        if (!url_.isValid() || url_.host().isEmpty() || (scheme != "http" && scheme != "https")) {
            end(TransportError{"unsupported URL"});
            return;
        }
        const bool secure = scheme == "https";
        QTcpSocket* socket = secure ? new QSslSocket : new QTcpSocket;
        socket_.reset(socket);
        timer_.reset(new QTimer);
        timer_->setSingleShot(true);
        auto self = shared_from_this();
        QObject::connect(timer_.get(), &QTimer::timeout, socket, [self] { self->end(TransportError{"The request timed out."}); });
        QObject::connect(socket, &QAbstractSocket::readyRead, socket, [self] { self->read(); });
        // Progress in sending restarts the timer, as write and read do, so the limit is on silence
        // and not on the whole exchange: with 30 s, a reply that brings some bytes every 20 s does
        // not time out.
        QObject::connect(socket, &QAbstractSocket::bytesWritten, socket, [self] { self->timer_->start(); });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [self](QAbstractSocket::SocketError error) {
            self->socketFailed(error);
        });
        // At least 1 ms, because a zero interval would fire as soon as the event loop runs.
        timer_->setInterval(int(std::max<std::chrono::milliseconds::rep>(1, timeout_.count())));
        timer_->start();
        const quint16 port = quint16(url_.port(secure ? 443 : 80));
        socket->setProxy(QNetworkProxy::NoProxy);
        if (secure) {
            auto* ssl = static_cast<QSslSocket*>(socket);
            ssl->setSslConfiguration(tls_);
            ssl->setPeerVerifyName(url_.host());
            // Over TLS the request waits for the end of the handshake; a plain socket writes as
            // soon as it is connected.
            QObject::connect(ssl, &QSslSocket::encrypted, ssl, [self] { self->write(); });
            ssl->connectToHostEncrypted(url_.host(), port);
        } else {
            QObject::connect(socket, &QAbstractSocket::connected, socket, [self] { self->write(); });
            socket->connectToHost(url_.host(), port);
        }
    }

private:
    void write()
    {
        timer_->start();
        std::string head = request_.method + " " + targetOf(request_.url) + " HTTP/1.1\r\n";
        // A Host, and further down a Content-Length, that the caller set is kept, since a second
        // one would make the request ambiguous.
        if (!hasField(request_, "Host")) {
            const QString host = url_.host(QUrl::FullyEncoded);
            // QUrl gives an IPv6 host without brackets, so "::1" becomes "[::1]". The port is
            // added only if the address names one: "h:8080", but plain "h" for the default.
            head += "Host: " + (host.contains(':') ? "[" + host.toStdString() + "]" : host.toStdString());
            if (url_.port() != -1)
                head += ":" + std::to_string(url_.port());
            head += "\r\n";
        }
        for (const auto& [field, value] : request_.headers)
            head += field + ": " + value + "\r\n";
        if (request_.body && !hasField(request_, "Content-Length"))
            head += "Content-Length: " + std::to_string(request_.body->size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket_->write(head.data(), qint64(head.size()));
        if (request_.body)
            socket_->write(request_.body->data(), qint64(request_.body->size()));
    }

    void read()
    {
        timer_->start();
        const QByteArray bytes = socket_->readAll();
        std::string body;
        // A reply the reader rejects ends the exchange before anything from this batch is
        // delivered.
        if (auto error = reader_.feed(std::string_view(bytes.constData(), size_t(bytes.size())), body)) {
            end(TransportError{*error});
            return;
        }
        // The body bytes go out before answered runs, so the finished handler comes after the last
        // of them.
        deliver(body);
        if (reader_.done())
            answered();
    }

    void socketFailed(QAbstractSocket::SocketError error)
    {
        // With "Connection: close" the peer's closing is a normal way for a reply to end, so the
        // reader decides whether it was whole. A close before the head arrived is reported as an
        // error.
        if (error == QAbstractSocket::RemoteHostClosedError && reader_.hasHead()) {
            if (auto incomplete = reader_.finish()) {
                end(TransportError{*incomplete});
                return;
            }
            answered();
            return;
        }
        const std::string text = socket_->errorString().toStdString();
        end(TransportError{error == QAbstractSocket::SslHandshakeFailedError ? "SSL handshake failed: " + text : text});
    }

    // Where the answer's head sends the request next, when it is a redirect this request follows.
    std::optional<QUrl> redirect() const
    {
        // Once the hops are used up, a redirect counts as an ordinary answer: its body is
        // delivered and its status reaches the caller.
        if (!reader_.hasHead() || hops_ >= network::kMaxRedirects)
            return std::nullopt;
        const auto location = reader_.head().field("Location");
        return network::redirectTarget(reader_.head().status,
                                       location ? QByteArray::fromStdString(*location) : QByteArray(), url_,
                                       request_.followRedirects ? network::Redirects::sameOrigin : network::Redirects::none);
    }

    void deliver(const std::string& body)
    {
        if (!body.empty() && handlers_.body && !redirect())
            handlers_.body(body);
    }

    void answered()
    {
        if (auto target = redirect()) {
            const network::FollowUp up = network::followUp(reader_.head().status, QByteArray::fromStdString(request_.method));
            HTTPRequest next = request_;
            next.url = target->toEncoded().toStdString();
            next.method = up.method.toStdString();
            // When the follow-up drops the body, the Content-Type that described it goes too.
            if (!up.keepsBody && next.body) {
                next.body.reset();
                std::erase_if(next.headers, [](const auto& field) {
                    return QByteArray::fromStdString(field.first).compare("Content-Type", Qt::CaseInsensitive) == 0;
                });
            }
            // The handlers move on with the request, so the caller hears only from the last
            // exchange of the chain. Each hop has a connection and a timer of its own.
            auto following = std::make_shared<Exchange>(std::move(next), tls_, timeout_, std::move(handlers_));
            following->hops_ = hops_ + 1;
            release();
            following->start();
            return;
        }
        HTTPResponse response;
        response.statusCode = reader_.head().status;
        // After redirects this is the address of the last hop, because each follow-up request
        // carries its own target as url.
        response.url = request_.url;
        for (const auto& field : reader_.head().fields) {
            response.headers.push_back(field);
            // Once one field has set mimeType, a later Content-Type no longer changes it, though
            // it is still listed in the headers.
            if (QByteArray::fromStdString(field.first).compare("Content-Type", Qt::CaseInsensitive) == 0 &&
                !response.mimeType)
                response.readContentType(field.second);
        }
        finish(std::move(response), std::nullopt);
    }

    void end(TransportError error) { finish(std::nullopt, std::move(error)); }

    void finish(std::optional<HTTPResponse> response, std::optional<TransportError> error)
    {
        // Later calls do nothing, so the handler runs at most once. It is taken out and the
        // connection is dropped before it is called.
        if (finished_)
            return;
        finished_ = true;
        auto handler = std::move(handlers_.finished);
        release();
        if (handler)
            handler(std::move(response), std::move(error));
    }

    // Drops the connection; the socket goes once its own signal has returned.
    void release()
    {
        finished_ = true;
        if (timer_) {
            timer_->stop();
            timer_.release()->deleteLater();
        }
        if (socket_) {
            QTcpSocket* socket = socket_.release();
            // Disconnecting comes before abort, so that signals raised by the abort do not come
            // back into this object. It also drops the references to the exchange that the
            // socket's connections hold; otherwise the exchange and its socket would keep each
            // other alive.
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            socket->abort();
            socket->deleteLater();
        }
    }

    // Deletion waits for the event loop, since the owner may go away while one of the object's own
    // signals is still being delivered.
    struct DeleteLater {
        void operator()(QObject* o) const { o->deleteLater(); }
    };

    HTTPRequest request_;
    QSslConfiguration tls_;
    std::chrono::milliseconds timeout_;
    Handlers handlers_;
    HTTPReplyReader reader_;
    QUrl url_;
    std::unique_ptr<QTcpSocket, DeleteLater> socket_;
    std::unique_ptr<QTimer, DeleteLater> timer_;
    int hops_ = 0;
    bool finished_ = false;
};

}  // namespace

bool needed(const std::string& url)
{
    // An address that strict parsing rejects encodes to nothing, so it differs as well and comes
    // this way, where start reports it as unsupported.
    const QByteArray bytes = QByteArray::fromStdString(url);
    return QUrl::fromEncoded(bytes, QUrl::StrictMode).toEncoded() != bytes;
}

void send(HTTPRequest request, const QSslConfiguration& tls, std::chrono::milliseconds timeout, Handlers handlers)
{
    // The temporary pointer ends with this statement; the connections made in start hold the
    // exchange from then on.
    std::make_shared<Exchange>(std::move(request), tls, timeout, std::move(handlers))->start();
}

}  // namespace quiven::verbatim
