/*
 * Makes a blocking call out of the asynchronous socket transport: the request goes out as one
 * control frame, and the transport's callbacks record the reply or the closing in locals guarded
 * by one mutex. The caller sleeps on the condition variable until either is recorded or the
 * timeout ends, then parses the payload.
 */
#include "sim/tool/ControlClient.h"

#include "platform/iokit/IOKit.h"
#include "platform/iokit/Transport.h"
#include "platform/iokit/Wire.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace sim::tool {

namespace iok = platform::iokit;
namespace wire = iok::wire;

std::expected<nlohmann::json, std::string> controlRequest(const nlohmann::json& request, std::chrono::seconds timeout)
{
    std::string error;
    auto t = iok::connectSocket(wire::defaultSocketPath(), &error);
    if (!t)
        return std::unexpected(error);
    std::mutex m;
    std::condition_variable cv;
    std::optional<wire::Frame> reply;
    bool closed = false;
    t->start(
        [&](wire::Frame f) {
            // Other frame types are dropped without waking the caller.
            if (f.type() != wire::Type::ControlReply && f.type() != wire::Type::Error)
                return;
            std::lock_guard l(m);
            reply = std::move(f);
            cv.notify_all();
        },
        [&] {
            std::lock_guard l(m);
            closed = true;
            cv.notify_all();
        });
    t->send(wire::jsonFrame(wire::Type::Control, 1, request));
    std::unique_lock l(m);
    // The predicate is checked before sleeping, so a reply that came earlier is not missed.
    cv.wait_for(l, timeout, [&] { return reply.has_value() || closed; });
    // Testing reply rather than closed keeps an answer that was followed by a close.
    if (!reply)
        return std::unexpected("no answer from the daemon");
    auto body = wire::parseJson(reply->payload);
    if (!body)
        return std::unexpected("unreadable answer");
    return *body;
}

}  // namespace sim::tool
