// How the IOKit stand-in reaches the stand-in driver: whole frames out, whole frames in. Two
// implementations: the Unix socket of the `quiven-sim` daemon, and an in-process one that the
// sim library registers for unit tests. QUIVEN_IOKIT_TRANSPORT ("socket" or "inprocess") or
// setTransportKind chooses.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/Wire.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::iokit {

class Transport {
public:
    using Sink = std::function<void(wire::Frame)>;
    virtual ~Transport() = default;
    // Starts delivering incoming frames, in order, to the sink; `closed` runs once when the
    // link ends. Frames may arrive on any thread, but never two at once.
    virtual void start(Sink sink, std::function<void()> closed) = 0;
    // Sends one complete frame; false when the link is down.
    virtual bool send(std::vector<uint8_t> frame) = 0;
    virtual void close() = 0;
};

// For frame handlers: queues `block` on `queue` once the handler has returned. On the socket
// transport's reading thread an idle queue then gets that thread itself, which first hands the
// reading on to a standby thread: a completion reaches its queue without waiting for a thread
// to wake. Anywhere else (other threads, the in-process transport) this is queue.async. Blocks
// deferred by one handler keep their order.
void asyncAfterFrame(const dispatch::Queue& queue, dispatch::Block block);

// Connects to the daemon's socket and checks that the daemon runs as our own user.
// Returns null with a reason in `error` when it cannot.
std::unique_ptr<Transport> connectSocket(const std::string& path, std::string* error = nullptr);

enum class TransportKind { Socket, InProcess };
using TransportFactory = std::function<std::unique_ptr<Transport>()>;
// Installed by the sim library's test harness; replaces any earlier factory.
void setInProcessFactory(TransportFactory factory);
void setTransportKind(TransportKind kind);
TransportKind transportKind();
// A new transport of the chosen kind; null when none can be had (daemon not running, no
// in-process factory).
std::unique_ptr<Transport> makeTransport(std::string* error = nullptr);

}  // namespace platform::iokit
