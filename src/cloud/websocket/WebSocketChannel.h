// One WebSocket channel on the Qt main thread: a QWebSocket, the messages it received and not
// yet taken (kept in arrival order from the moment the socket exists, so none that comes with
// the handshake's reply is lost), the pongs it got, and how it ended. Its opening reports to a
// handshake delegate. Everything here runs on the main thread.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "cloud/websocket/MainThreadResume.h"
#include "cloud/websocket/QuivenWebSocketMessage.h"
#include "cloud/websocket/WebSocketHandshakeDelegate.h"
#include "cloud/websocket/WebSocketTaskError.h"

class QNetworkRequest;
class QObject;
class QWebSocket;

namespace quiven {

class WebSocketChannel {
public:
    explicit WebSocketChannel(std::shared_ptr<WebSocketHandshakeDelegate> delegate);
    ~WebSocketChannel();
    WebSocketChannel(const WebSocketChannel&) = delete;
    WebSocketChannel& operator=(const WebSocketChannel&) = delete;

    // Starts the opening handshake. The opening fails when it has not finished within `timeout`.
    // A "caFile" of the environment table is trusted besides the system's certificates.
    void open(const QNetworkRequest& request, std::chrono::milliseconds timeout);

    bool isOpen() const;
    // The next received message, none while there is none.
    std::optional<QuivenWebSocketMessage> takeMessage();
    // Why the channel ended, none while it is open.
    const std::optional<WebSocketTaskError>& end() const { return end_; }
    // Woken whenever a message, a pong or the end arrives.
    MainThreadWaiters& changes() { return changes_; }

    bool sendText(const std::string& text);
    bool sendData(const std::string& bytes);
    // Sends a ping and gives the payload its pong will carry.
    std::string ping();
    // True once (and only once) the pong of that payload arrived.
    bool takePong(const std::string& payload);

    // Starts the closing handshake with the code and reason and lets the socket go: it is
    // deleted once the peer has answered, or after a short grace without an answer. The
    // channel records its end at once and reports nothing more.
    void close(int code, const std::string& reason);
    // Drops the connection without a closing handshake.
    void cancel();

private:
    void finish(WebSocketTaskError error);
    void release(bool graceful);

    std::shared_ptr<WebSocketHandshakeDelegate> delegate_;
    QWebSocket* socket_ = nullptr;        // owned; deleted later, never inside its own signal
    std::unique_ptr<QObject> context_;    // the receiver of the socket's signals
    std::deque<QuivenWebSocketMessage> messages_;
    std::set<std::string> pongs_;
    uint64_t nextPing_ = 0;
    std::optional<WebSocketTaskError> end_;
    MainThreadWaiters changes_;
};

}  // namespace quiven
