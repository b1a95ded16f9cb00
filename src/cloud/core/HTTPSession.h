// The session under a completion-style cloud core: one network access (CloudNetwork.h) on a
// network thread of its own, so connections are kept and reused across the session's requests,
// and one serial queue on which every outcome is handed back, one at a time and never on the
// main thread. A redirect is followed only within its origin (scheme, host and port), so a
// request's "Authorization" never reaches another host; a redirect elsewhere is the answer.
//
// A running task keeps its session alive until its handler has returned. A handler may run on
// the network thread while it holds the queue, so it must not wait for another request of its
// own session. The process needs its Qt application object (QCoreApplication) for the network
// thread's event loop; when that object ends, every session's network stops with it (an exchange
// still open then ends without its handler), and a request sent after that fails at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/core/HTTPRequest.h"
#include "cloud/core/HTTPResponse.h"
#include "cloud/core/TransportError.h"
#include "platform/dispatch/Dispatch.h"

namespace quiven {

// The bounds of a session's answers: a reply read into memory holds at most `replyBytes` of body,
// a download written to its file at most `downloadBytes`, and a whole exchange lasts at most
// `wholeRequest` (a download `wholeDownload`), however steadily its bytes keep coming. A reply
// that passes one ends in a transport error that says so, and what came so far is let go.
struct ReplyLimits {
    int64_t replyBytes = int64_t(32) << 20;
    int64_t downloadBytes = int64_t(4) << 30;
    std::chrono::milliseconds wholeRequest = std::chrono::minutes(10);
    std::chrono::milliseconds wholeDownload = std::chrono::hours(2);
};

class HTTPSession : public std::enable_shared_from_this<HTTPSession> {
public:
    // Exactly one of the bytes and the error is present; the reply's head whenever one came.
    using DataHandler =
        std::function<void(std::optional<std::string>, std::optional<HTTPResponse>, std::optional<TransportError>)>;
    // As above with the downloaded file in place of the bytes.
    using DownloadHandler = std::function<void(std::optional<std::filesystem::path>, std::optional<HTTPResponse>,
                                               std::optional<TransportError>)>;

    // Every request waits at most `timeoutInterval` for the next bytes of its exchange, then
    // fails; its answer is bounded by `limits`. Stops with a message when the process has no Qt
    // application object.
    static std::shared_ptr<HTTPSession> make(std::chrono::milliseconds timeoutInterval, ReplyLimits limits = {});
    // What the end of the application object does for every session: waits for the finished
    // exchanges to let their sessions go, then stops each network thread, which ends the
    // exchanges still open (their handlers never run); a session made afterwards has no thread,
    // and its requests fail at once. For a process that ends without destroying its application
    // object, before it exits: its exit handlers free QtNetwork's global state, and a network
    // thread still at an exchange then reads freed memory.
    static void endAll();
    ~HTTPSession();
    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;

    // The serial queue of every handler of this session.
    const platform::dispatch::Queue& queue() const { return queue_; }
    std::chrono::milliseconds timeoutInterval() const { return timeoutInterval_; }
    const ReplyLimits& limits() const { return limits_; }

    // Starts the request; the handler runs once on queue().
    void dataTask(HTTPRequest request, DataHandler handler);
    // Starts the request and streams the reply's body into a new file, readable and writable by
    // the user alone, in a folder of this session's own (mode 0700) under the temporary folder.
    // The handler runs once on queue(); the file is removed as soon as it returns.
    void downloadTask(HTTPRequest request, DownloadHandler handler);

    struct Network;  // the network thread's side

private:
    HTTPSession(std::chrono::milliseconds timeoutInterval, ReplyLimits limits);
    platform::dispatch::Queue queue_;
    std::chrono::milliseconds timeoutInterval_;
    ReplyLimits limits_;
    std::shared_ptr<Network> network_;
};

}  // namespace quiven
