/*
 * Keeps a handshake's first outcome and passes it to the coroutine that awaits it. The callbacks
 * and the awaiter meet under one lock: the side that comes second finds what the first one left.
 */
#include "cloud/websocket/WebSocketHandshakeDelegate.h"

#include <utility>

#include "cloud/websocket/MainThreadResume.h"

namespace quiven {

void WebSocketHandshakeDelegate::didOpen(std::optional<std::string> protocol)
{
    record(Result(std::move(protocol)));
}

void WebSocketHandshakeDelegate::didComplete(std::optional<WebSocketTaskError> error)
{
    if (error)
        record(std::unexpected(std::move(*error)));
}

void WebSocketHandshakeDelegate::record(Result result)
{
    std::coroutine_handle<> waiting;
    {
        std::lock_guard guard(lock_);
        if (openResult_)
            return;
        openResult_ = std::move(result);
        waiting = std::exchange(openContinuation_, {});
    }
    // The lock is released by now because await_resume() takes the same non-recursive mutex.
    if (waiting)
        resumeOnMainThread(waiting);
}

bool WebSocketHandshakeDelegate::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    std::lock_guard guard(delegate_.lock_);
    // Checking and storing the handle under one lock leaves no gap where an outcome could arrive
    // and wake nobody.
    if (delegate_.openResult_)
        return false;
    delegate_.openContinuation_ = handle;
    return true;
}

WebSocketHandshakeDelegate::Result WebSocketHandshakeDelegate::Awaiter::await_resume()
{
    std::lock_guard guard(delegate_.lock_);
    return *delegate_.openResult_;
}

}  // namespace quiven
