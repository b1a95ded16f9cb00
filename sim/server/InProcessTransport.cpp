/*
 * Joins a client directly to a Simulator while keeping the wire encoding. Outgoing bytes are
 * decoded in send and handled on the caller's thread; replies come through the callback given to
 * connect, which splits them into frames for the sink. start must come first, as send returns
 * false without a session. close cuts off the sink, ends the session and then reports the closing.
 */
#include "sim/server/InProcessTransport.h"

#include <mutex>

namespace sim {

namespace {

namespace wire = platform::iokit::wire;

class InProcessTransport final : public platform::iokit::Transport {
public:
    explicit InProcessTransport(std::shared_ptr<Simulator> sim) : sim_(std::move(sim)) {}
    ~InProcessTransport() override { close(); }

    void start(Sink sink, std::function<void()> closed) override
    {
        // The callback holds the shared state and not this object, so it stays valid if the
        // simulator calls it after the transport is gone.
        auto state = state_;
        state->sink = std::move(sink);
        state->closed = std::move(closed);
        session_ = sim_->connect([state](std::vector<uint8_t> bytes) {
            // Daemon-side frames arrive whole (one or a few in a row); deliver them in order.
            std::lock_guard l(state->m);
            wire::Reader r(bytes);
            while (r.remaining() != 0) {
                wire::Frame f;
                if (!state->sink || !r.get(f.header))
                    return false;
                // Frames before a truncated one have already been delivered when this returns
                // false.
                auto payload = r.take(f.header.length);
                if (!payload)
                    return false;
                f.payload.assign(payload->begin(), payload->end());
                state->sink(std::move(f));
            }
            return true;
        });
    }

    bool send(std::vector<uint8_t> bytes) override
    {
        if (!session_)
            return false;
        // Decodes one frame per call; bytes after it are not looked at.
        wire::Reader r(bytes);
        wire::Frame f;
        if (!r.get(f.header) || f.header.magic != wire::kMagic)
            return false;
        auto payload = r.take(f.header.length);
        if (!payload)
            return false;
        f.payload.assign(payload->begin(), payload->end());
        std::lock_guard l(inMutex_);  // frames of one session are handled in order
        sim_->handleFrame(session_, f);
        return true;
    }

    void close() override
    {
        if (!session_)
            return;
        std::function<void()> closed;
        {
            std::lock_guard l(state_->m);
            state_->sink = nullptr;
            // Moved out under the lock but called after it is released and the session has ended,
            // so the handler runs without the lock held here.
            closed = std::move(state_->closed);
        }
        sim_->disconnect(session_);
        session_.reset();
        if (closed)
            closed();
    }

private:
    struct State {
        // Recursive because the sink runs with it held, and a frame the sink triggers on the same
        // thread locks it again.
        std::recursive_mutex m;
        Sink sink;
        std::function<void()> closed;
    };
    std::shared_ptr<Simulator> sim_;
    std::shared_ptr<Session> session_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::mutex inMutex_;
};

}  // namespace

std::unique_ptr<platform::iokit::Transport> makeInProcessTransport(std::shared_ptr<Simulator> sim)
{
    return std::make_unique<InProcessTransport>(std::move(sim));
}

}  // namespace sim
