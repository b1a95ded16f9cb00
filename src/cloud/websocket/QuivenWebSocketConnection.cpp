/*
 * Implements the operations of an open channel on top of WebSocketChannel. A send hands its
 * content to the socket at once or fails, while receive and ping loop: look for what they want,
 * then for the channel's end, then sleep until the next change. JSON sends run the encoder first
 * and finish in the plain message send; the event and frame calls build on send and receive.
 */
#include "cloud/websocket/QuivenWebSocketConnection.h"

#include <utility>

#include "cloud/core/CloudAPIText.h"
#include "cloud/websocket/WebSocketChannel.h"
#include "telemetryevents/DCSMVorcastEvent.h"

namespace quiven {

namespace {

// Gives the reason the channel ended; the fallback text serves a channel that is not connected but
// has no end recorded, such as one still opening.
WebSocketTaskError notOpen(const WebSocketChannel& task)
{
    return task.end().value_or(WebSocketTaskError{"the channel is not open", std::nullopt});
}

}  // namespace

QuivenWebSocketConnection::QuivenWebSocketConnection(std::shared_ptr<WebSocketChannel> task) : task_(std::move(task)) {}

QuivenWebSocketConnection::~QuivenWebSocketConnection() = default;

QuivenWebSocketConnection::Result<std::string> QuivenWebSocketConnection::encodingFailed(const std::exception& e)
{
    return std::unexpected(JSONValue::JSONValueEncodingError{e.what()});
}

QCoro::Task<QuivenWebSocketConnection::Result<void>> QuivenWebSocketConnection::send(QuivenWebSocketMessage message)
{
    const bool sent = message.kind == QuivenWebSocketMessage::Kind::string ? task_->sendText(message.content)
                                                                          : task_->sendData(message.content);
    // Success means the socket has taken the message, not that the peer has received it.
    if (!sent)
        co_return std::unexpected(notOpen(*task_));
    co_return Result<void>{};
}

QCoro::Task<QuivenWebSocketConnection::Result<void>> QuivenWebSocketConnection::send(JSONEncoder encoder,
                                                                                   WebSocketJSONEncoding as)
{
    // The encoder is the caller's code and may throw; a standard exception becomes an error result
    // here instead of leaving through the awaited task.
    Result<std::string> bytes = [&]() -> Result<std::string> {
        try {
            return encoder();
        } catch (const std::exception& e) {
            return encodingFailed(e);
        }
    }();
    if (!bytes)
        co_return std::unexpected(std::move(bytes.error()));
    if (as == WebSocketJSONEncoding::data)
        co_return co_await send(QuivenWebSocketMessage::data(std::move(*bytes)));
    // Checked before sending because sendText converts through QString, which would replace
    // invalid bytes without an error and so alter the message.
    if (!cloud_api::utf8Text(*bytes))
        co_return std::unexpected(CloudAPIError::invalidBody("Failed to encode websocket JSON message as UTF-8 text."));
    co_return co_await send(QuivenWebSocketMessage::string(std::move(*bytes)));
}

QCoro::Task<QuivenWebSocketConnection::Result<QuivenWebSocketMessage>> QuivenWebSocketConnection::receive()
{
    const auto task = task_;  // the connection may go before the message comes
    // A wake-up says only that something changed: it may be a pong, or a message another receiver
    // has already taken, so each round looks again. Nothing suspends between the checks and the
    // wait, so no change on the main thread is missed.
    for (;;) {
        // The queue comes before the end, so messages that arrived before the channel closed are
        // still delivered.
        if (auto message = task->takeMessage())
            co_return std::move(*message);
        if (task->end())
            co_return std::unexpected(*task->end());
        co_await task->changes().next();
    }
}

QCoro::Task<QuivenWebSocketConnection::Result<void>> QuivenWebSocketConnection::ping()
{
    const auto task = task_;
    // The channel's ping returns a payload even when it sent nothing; without this check a channel
    // that is not open and has no end recorded would leave the caller waiting for a pong to a ping
    // never sent.
    if (!task->isOpen())
        co_return std::unexpected(notOpen(*task));
    const std::string payload = task->ping();
    for (;;) {
        // Matched by payload, so of two pings waiting at once each takes its own pong.
        if (task->takePong(payload))
            co_return Result<void>{};
        if (task->end())
            co_return std::unexpected(*task->end());
        co_await task->changes().next();
    }
}

void QuivenWebSocketConnection::close(int code, std::optional<std::string> reason)
{
    task_->close(code, reason.value_or(""));
}

QCoro::Task<QuivenWebSocketConnection::Result<void>> QuivenWebSocketConnection::sendWatchlistUpdatePayload(
    const DCSMVorcastEvent& event)
{
    // The event's own encoding writes its dates in RFC 3339.
    auto text = event.encodeText();
    // Wraps the finished text, or its error, as an encoder, so the event takes the same path as
    // other JSON, UTF-8 check included. It owns the text and does not refer back to the event.
    JSONEncoder encoder = [text = std::move(text)]() -> Result<std::string> {
        if (!text)
            return std::unexpected(text.error());
        return *text;
    };
    co_return co_await send(std::move(encoder), WebSocketJSONEncoding::string);
}

QCoro::Task<QuivenWebSocketConnection::Result<DeviceWatchlistChannelFrame>>
QuivenWebSocketConnection::receiveWatchlistChannelFrame()
{
    auto message = co_await receive();
    if (!message)
        co_return std::unexpected(std::move(message.error()));
    // The message kind is not looked at, so text and data messages decode alike. The message has
    // left the queue already: after a decoding error the next call reads the one that follows.
    auto frame = DeviceWatchlistChannelFrame::decode(std::string_view(message->content));
    if (!frame)
        co_return std::unexpected(webSocketFailure(frame.error()));
    co_return std::move(*frame);
}

}  // namespace quiven
