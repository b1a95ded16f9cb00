/*
 * Wraps one QWebSocket for coroutine code. Socket signals become queued messages, stored pongs or
 * a recorded end, and each of these wakes the waiters, who then look at the state themselves; the
 * delegate hears separately how the handshake went. close, cancel and the destructor all end in
 * release, which cuts the signals off before it lets the socket go. After a close the socket may
 * outlive the channel for a few seconds to complete the closing handshake.
 */
#include "cloud/websocket/WebSocketChannel.h"

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebSocket>

#include <utility>

#include "cloud/core/CloudNetwork.h"

namespace quiven {

namespace {

// How long a closed channel waits for the peer's answer to its close before it drops the connection.
constexpr int kCloseGraceMs = 5000;

// The largest frame and message the channel takes (watch-list messages are a few KiB); a
// larger one closes the channel with 1009, "message too big", before it is held whole.
constexpr qint64 kMaxFrameBytes = qint64(4) << 20;
// A message may span several frames, so its limit is the larger one: 16 << 20 is 16777216 bytes,
// and the shift back by 20 in the error text gives 16 MiB.
constexpr qint64 kMaxMessageBytes = qint64(16) << 20;
constexpr int kMessageTooBig = 1009;

}  // namespace

WebSocketChannel::WebSocketChannel(std::shared_ptr<WebSocketHandshakeDelegate> delegate)
    : delegate_(std::move(delegate)), socket_(new QWebSocket), context_(std::make_unique<QObject>())
{
    // Receiver of every connection made here: deleting it disconnects them all, so no lambda
    // holding this runs after release.
    QObject* context = context_.get();
    socket_->setMaxAllowedIncomingFrameSize(quint64(kMaxFrameBytes));
    socket_->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    QObject::connect(socket_, &QWebSocket::connected, context, [this] {
        const QString protocol = socket_->subprotocol();
        delegate_->didOpen(protocol.isEmpty() ? std::nullopt : std::optional<std::string>(protocol.toStdString()));
    });
    // One failure can bring both this signal and disconnected; finish keeps whichever end comes
    // first.
    QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                     [this](QAbstractSocket::SocketError) { finish({socket_->errorString().toStdString(), std::nullopt}); });
    QObject::connect(socket_, &QWebSocket::disconnected, context, [this] {
        const int code = socket_->closeCode();
        if (code == kMessageTooBig) {
            finish({"the channel was closed: a message was larger than " + std::to_string(kMaxMessageBytes >> 20) +
                        " MiB or a frame larger than " + std::to_string(kMaxFrameBytes >> 20) + " MiB",
                    code});
            return;
        }
        // A close code of 0 is passed on as no code.
        finish({"the channel was closed", code ? std::optional<int>(code) : std::nullopt});
    });
    QObject::connect(socket_, &QWebSocket::textMessageReceived, context, [this](const QString& text) {
        messages_.push_back(QuivenWebSocketMessage::string(text.toStdString()));
        changes_.wakeAll();
    });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, context, [this](const QByteArray& bytes) {
        messages_.push_back(QuivenWebSocketMessage::data(bytes.toStdString()));
        changes_.wakeAll();
    });
    // The pong is kept until the ping that sent this payload takes it; the elapsed time is not
    // used.
    QObject::connect(socket_, &QWebSocket::pong, context, [this](quint64, const QByteArray& payload) {
        pongs_.insert(payload.toStdString());
        changes_.wakeAll();
    });
}

WebSocketChannel::~WebSocketChannel()
{
    // Dropping the last reference aborts the connection without a closing handshake; the peer gets
    // a close code only if close was called before.
    release(false);
}

void WebSocketChannel::open(const QNetworkRequest& request, std::chrono::milliseconds timeout)
{
    QNetworkRequest opening = request;
    const QSslConfiguration tls = cloudTlsConfiguration();
    opening.setSslConfiguration(tls);
    socket_->setSslConfiguration(tls);
    // Owned by the context, so it goes with it in release. It is not stopped on success: it still
    // fires once and finds the channel open. On a timeout it only records the end and tells the
    // delegate; the socket stays until cancel, close or the destructor.
    auto* timer = new QTimer(context_.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this] {
        if (!isOpen())
            finish({"the opening handshake timed out", std::nullopt});
    });
    timer->start(int(timeout.count()));
    socket_->open(opening);
}

bool WebSocketChannel::isOpen() const
{
    // All three tests count: socket_ is null after release, end_ may be set while the socket still
    // exists, and a socket still opening is not connected.
    return socket_ && !end_ && socket_->state() == QAbstractSocket::ConnectedState;
}

std::optional<QuivenWebSocketMessage> WebSocketChannel::takeMessage()
{
    if (messages_.empty())
        return std::nullopt;
    auto message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

bool WebSocketChannel::sendText(const std::string& text)
{
    if (!isOpen())
        return false;
    socket_->sendTextMessage(QString::fromStdString(text));
    return true;
}

bool WebSocketChannel::sendData(const std::string& bytes)
{
    if (!isOpen())
        return false;
    socket_->sendBinaryMessage(QByteArray::fromStdString(bytes));
    return true;
}

std::string WebSocketChannel::ping()
{
    // A running number, so no two pings of this channel share a payload. It is returned even when
    // nothing was sent, so the caller checks isOpen first.
    std::string payload = std::to_string(++nextPing_);
    if (isOpen())
        socket_->ping(QByteArray::fromStdString(payload));
    return payload;
}

bool WebSocketChannel::takePong(const std::string& payload)
{
    // Erasing makes a pong answer one ping only; false means it has not come yet.
    return pongs_.erase(payload) > 0;
}

void WebSocketChannel::finish(WebSocketTaskError error)
{
    // The first reason stays: a "channel was closed" that follows a socket error does not
    // overwrite it. The delegate is told of each one, and error is copied here before it is moved
    // there.
    if (!end_)
        end_ = error;
    delegate_->didComplete(std::move(error));
    changes_.wakeAll();
}

void WebSocketChannel::close(int code, const std::string& reason)
{
    // The close frame goes out first, while the socket is still held; release then takes the
    // socket away. A channel that is not connected skips this step but is still marked as ended.
    if (socket_ && !end_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromStdString(reason));
    if (!end_)
        end_ = WebSocketTaskError{"the connection is closed", code};
    // Waiters are resumed later from the event loop, so they run after release and find end_ set.
    changes_.wakeAll();
    release(true);
}

// Unlike close, this sends no code and drops the connection at once, also while it is still
// opening.
void WebSocketChannel::cancel()
{
    if (!end_)
        end_ = WebSocketTaskError{"the connection was cancelled", std::nullopt};
    changes_.wakeAll();
    release(false);
}

void WebSocketChannel::release(bool graceful)
{
    // Taking the pointer out first makes a second call harmless, as when the destructor follows
    // close.
    QWebSocket* socket = std::exchange(socket_, nullptr);
    if (!socket)
        return;
    context_.reset();  // no more news from the socket reaches this channel
    // From here the socket looks after itself: it is deleted on disconnecting, or aborted and
    // deleted after 5000 ms if the peer does not answer. The socket is also the timer's context,
    // so the timer is dropped if the socket goes first.
    if (graceful && socket->state() != QAbstractSocket::UnconnectedState) {
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kCloseGraceMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        return;
    }
    // The context is gone by now, so a disconnected signal from abort cannot reach a channel that
    // is being destroyed.
    socket->abort();
    socket->deleteLater();
}

}  // namespace quiven
