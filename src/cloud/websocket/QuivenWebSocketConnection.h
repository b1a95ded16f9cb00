// One open watch-list channel: a handle whose copies share the channel, which stays open while
// a copy or one of its running tasks holds it. It lives on the Qt main thread and
// its operations are tasks there: each runs one step at a time, and while one waits (a receive,
// a ping) another may start, so a send can go out while a receive is pending. Messages that
// arrive before anyone asks are queued until receive() takes them, in arrival order.
//
// After close() every operation fails with the channel's WebSocketTaskError. Every task must be
// awaited to its end.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "cloud/models/DeviceWatchlistChannelFrame.h"
#include "cloud/websocket/QuivenWebSocketMessage.h"
#include "cloud/websocket/WebSocketFailure.h"
#include "cloud/websocket/WebSocketJSONEncoding.h"
#include "json/Json.h"

namespace quiven {

class DCSMVorcastEvent;
class WebSocketChannel;

class QuivenWebSocketConnection {
public:
    template <class T>
    using Result = std::expected<T, WebSocketFailure>;
    // Writes a value as JSON bytes, or says why it cannot.
    using JSONEncoder = std::function<Result<std::string>()>;
    template <class T>
    using JSONDecoder = std::function<json::Result<T>(std::string_view)>;

    static constexpr int kNormalClosure = 1000;

    explicit QuivenWebSocketConnection(std::shared_ptr<WebSocketChannel> task);
    virtual ~QuivenWebSocketConnection();
    QuivenWebSocketConnection(const QuivenWebSocketConnection&) = default;
    QuivenWebSocketConnection& operator=(const QuivenWebSocketConnection&) = default;

    // A text message for `string`, a data message for `data`.
    virtual QCoro::Task<Result<void>> send(QuivenWebSocketMessage message);
    // The encoder's bytes as a data message, or as a text message when they are UTF-8 (else
    // invalidBody "Failed to encode websocket JSON message as UTF-8 text." and nothing is sent).
    // The encoder's own error is handed on unchanged.
    virtual QCoro::Task<Result<void>> send(JSONEncoder encoder, WebSocketJSONEncoding as);
    // The next message; the channel's error once it has ended and nothing is left.
    virtual QCoro::Task<Result<QuivenWebSocketMessage>> receive();
    // The next message decoded as T; decodeFailed when it does not decode (the decoder's own
    // error is dropped).
    template <class T>
    QCoro::Task<Result<T>> receive(JSONDecoder<T> decoder);
    // Sends a ping; ends when its pong arrives or with the channel's error.
    virtual QCoro::Task<Result<void>> ping();
    // Starts the closing handshake with the code and reason (none: no reason); the connection
    // cannot be used afterwards.
    virtual void close(int code, std::optional<std::string> reason);

    // The event as one JSON text message, its dates in RFC 3339.
    QCoro::Task<Result<void>> sendWatchlistUpdatePayload(const DCSMVorcastEvent& event);
    // The next message as a watch-list frame; the frame decoder's error unchanged.
    QCoro::Task<Result<DeviceWatchlistChannelFrame>> receiveWatchlistChannelFrame();

    // A value's JSON by its coder.
    template <class T>
    static JSONEncoder jsonEncoder(T value);
    template <class T>
    static JSONDecoder<T> jsonDecoder()
    {
        return [](std::string_view bytes) { return json::decode<T>(bytes); };
    }

    const WebSocketChannel& task() const { return *task_; }

private:
    static Result<std::string> encodingFailed(const std::exception& e);

    std::shared_ptr<WebSocketChannel> task_;
};

template <class T>
QuivenWebSocketConnection::JSONEncoder QuivenWebSocketConnection::jsonEncoder(T value)
{
    return [value = std::move(value)]() -> Result<std::string> {
        try {
            return json::encodeValue(value).dump();
        } catch (const std::exception& e) {
            return encodingFailed(e);
        }
    };
}

template <class T>
QCoro::Task<QuivenWebSocketConnection::Result<T>> QuivenWebSocketConnection::receive(JSONDecoder<T> decoder)
{
    auto message = co_await receive();
    if (!message)
        co_return std::unexpected(std::move(message.error()));
    auto decoded = decoder(message->content);
    if (!decoded)
        co_return std::unexpected(CloudAPIError::decodeFailed());
    co_return std::move(*decoded);
}

}  // namespace quiven
