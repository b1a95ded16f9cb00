// The outcome of one channel's opening handshake, whichever callback brings it first: the
// channel opened (with the negotiated subprotocol, none when the server named none) or it
// ended with an error. Later callbacks are ignored, and one that comes before the wait begins
// is kept for it. The waiting coroutine is resumed once, outside the lock, on the main thread.
#pragma once

#include <coroutine>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/websocket/WebSocketTaskError.h"

namespace quiven {

class WebSocketHandshakeDelegate {
public:
    using Result = std::expected<std::optional<std::string>, WebSocketTaskError>;

    class Awaiter {
    public:
        explicit Awaiter(WebSocketHandshakeDelegate& delegate) : delegate_(delegate) {}
        bool await_ready() const noexcept { return false; }
        // Does not suspend when the outcome is already known.
        bool await_suspend(std::coroutine_handle<> handle);
        Result await_resume();

    private:
        WebSocketHandshakeDelegate& delegate_;
    };

    WebSocketHandshakeDelegate() = default;
    WebSocketHandshakeDelegate(const WebSocketHandshakeDelegate&) = delete;
    WebSocketHandshakeDelegate& operator=(const WebSocketHandshakeDelegate&) = delete;

    // The channel has opened.
    void didOpen(std::optional<std::string> protocol);
    // The channel has ended; an end without an error is ignored.
    void didComplete(std::optional<WebSocketTaskError> error);
    // co_await delegate.waitUntilOpen(): the subprotocol, or the handshake's error.
    Awaiter waitUntilOpen() { return Awaiter(*this); }

private:
    void record(Result result);

    std::mutex lock_;
    std::coroutine_handle<> openContinuation_;
    std::optional<Result> openResult_;
};

}  // namespace quiven
