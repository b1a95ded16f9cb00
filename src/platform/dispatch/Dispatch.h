// Serial and concurrent queues, groups, timers and once-only initialisation over one shared
// thread pool. A serial queue is a strand: its blocks run one at a time, in order, on whichever
// pool thread is free. The pool adds a thread when every thread is busy, up to a bound, so a
// block that waits (a `sync` onto another queue) does not starve the others. A `sync` onto a
// busy serial queue runs its block on the waiting thread once its turn comes, so the waiters of
// a queue never need pool threads of their own to get through it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/dispatch/TimeSource.h"

namespace platform::dispatch {

using Block = std::function<void()>;
using Clock = std::chrono::steady_clock;

enum class QoS { Background, Utility, Default, UserInitiated, UserInteractive };

class Queue {
public:
    // A new serial queue.
    explicit Queue(std::string label);

    // The main queue: the Qt main thread in the applications (installMainExecutor), or the thread
    // that calls runMainUntil in tests without Qt.
    static Queue main();
    // A concurrent global queue: blocks start in order but may run at the same time.
    static Queue global(QoS qos = QoS::Default);

    const std::string& label() const;
    bool isSerial() const;

    void async(Block block) const;
    // Like async, for a thread that can lend itself to the queue: when the queue is idle, the
    // calling thread claims it, calls `lend` (which passes the thread's own duty to another
    // thread) and runs the block and whatever the queue holds by then, as a pool thread would,
    // so the block starts without a thread wake. When the queue is busy, or is the main or a
    // concurrent queue, the block is queued as by async and `lend` is not called. Returns
    // whether the block ran on the calling thread.
    bool asyncOrRunHere(Block block, const std::function<void()>& lend) const;
    // Runs the block on the queue and waits for it; on a serial queue the block runs on the
    // calling thread, right away when the queue is idle, else once the blocks before it have run.
    // Calling it from a block of the same serial queue would deadlock: that aborts with a
    // message instead.
    void sync(const Block& block) const;
    // Like sync; when the block ran right here on an idle queue, the calling thread then also
    // runs what was queued meanwhile (a batch at most) before it lets the queue go. For a block
    // that starts work which may finish at once: the finish runs without waiting for a thread.
    void syncAndDrain(const Block& block) const;
    template <class F>
    auto syncValue(F&& f) const -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        Here here;
        if (holdHere(here)) {
            // Idle: the function runs right here and its value is made where the caller receives
            // it (a default record zeroed first, then a copy moved in, cost as much as the copy).
            // The queue is let go once the value is made.
            const Held held{*this, here, false};
            return f();
        }
        if constexpr (std::is_void_v<R>) {
            sync([&] { f(); });
        } else if constexpr (std::is_default_constructible_v<R> && std::is_move_assignable_v<R>) {
            // Returned as it is, so that the value is moved once, not twice (a record of many
            // short strings costs nearly as much to move as to copy).
            R out{};
            sync([&] { out = f(); });
            return out;
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(f()); });
            return std::move(*out);
        }
    }
    void asyncAfter(Clock::duration delay, Block block) const;
    void asyncAt(Clock::time_point deadline, Block block) const;

    // True while a block of this queue runs on the calling thread (also inside a nested sync).
    // Inline, with the checks below: every getter makes them.
    bool isCurrent() const
    {
        for (const Here* scope = innermost(); scope; scope = scope->outer)
            if (scope->state == state_.get())
                return true;
        return (turn_->load(std::memory_order_relaxed) & kTurnMain) && onMainThread();
    }
    // Abort with a message naming the queue when the condition does not hold.
    void assertCurrent() const
    {
        if (!isCurrent())
            failRunsElsewhere();
    }
    void assertNotCurrent() const
    {
        if (isCurrent())
            failMustNotRunHere();
    }

    bool operator==(const Queue& other) const { return state_ == other.state_; }

    struct State;
    explicit Queue(std::shared_ptr<State> state);
    const std::shared_ptr<State>& state() const { return state_; }

    // One queue whose blocks run on this thread right now, linked to the one it runs inside.
    struct Here {
        const State* state = nullptr;
        const Here* outer = nullptr;
    };
    // A serial queue's turn word: kTurnRunning while a thread runs its blocks; zero when idle
    // with nothing queued, the one state a synchronous block takes without the queue's mutex.
    // Main and concurrent queues carry kTurnNever, so they never take that way.
    static constexpr unsigned kTurnRunning = 1;
    static constexpr unsigned kTurnQueued = 2;
    static constexpr unsigned kTurnNever = 4;
    static constexpr unsigned kTurnMain = 8;
    // The innermost queue running a block on this thread: the head of a chain of plain links,
    // so that a getter's checks of its queue cost no thread-local initialisation and no walk
    // over a vector.
    static const Here*& innermost()
    {
        static thread_local const Here* here = nullptr;
        return here;
    }

private:
    // Takes an idle serial queue (or any concurrent one) for the calling thread and marks it
    // current there; false when the block has to wait its turn (or this is the main queue).
    // Aborts when the calling thread runs a block of this serial queue already. Inline: a
    // getter's hop onto an idle queue is two atomic operations and no call.
    bool holdHere(Here& here) const
    {
        unsigned idle = 0;
        if (!turn_->compare_exchange_strong(idle, kTurnRunning, std::memory_order_acquire, std::memory_order_relaxed))
            return holdHereSlow(here);
        enterHere(here);
        return true;
    }
    // Lets go of a queue taken by holdHere; blocks queued meanwhile run on (right here when
    // drainHere, a batch at most).
    void letGo(const Here& here, bool drainHere) const
    {
        innermost() = here.outer;
        unsigned held = kTurnRunning;
        if (!turn_->compare_exchange_strong(held, 0, std::memory_order_release, std::memory_order_relaxed))
            letGoSlow(drainHere);
    }
    // Lets go of a queue taken by holdHere as the scope ends, however its block ends.
    struct Held {
        const Queue& queue;
        const Here& here;
        bool drainHere;
        ~Held() { queue.letGo(here, drainHere); }
    };
    bool holdHereSlow(Here& here) const;
    static bool onMainThread();
    [[noreturn]] void failRunsElsewhere() const;
    [[noreturn]] void failMustNotRunHere() const;
    void letGoSlow(bool drainHere) const;
    void enterHere(Here& here) const
    {
        here = {state_.get(), innermost()};
        innermost() = &here;
    }
    void syncImpl(const Block& block, bool drainHere) const;
    std::shared_ptr<State> state_;
    // The state's turn word, reached without the state's definition.
    std::atomic<unsigned>* turn_;
};

// The applications route the main queue to their event loop with this (for example through
// QMetaObject::invokeMethod on the application object). Called once at start.
void installMainExecutor(std::function<void(Block)> executor);
// Without an executor: runs main-queue blocks on the calling thread until the predicate holds
// or the timeout passes; returns the predicate's last value. The calling thread becomes the main
// thread.
bool runMainUntil(const std::function<bool()>& predicate,
                  Clock::duration timeout = std::chrono::seconds(10));
// Runs the main-queue blocks that are due now; returns how many ran.
int drainMain();

class Group {
public:
    Group();
    void enter() const;
    void leave() const;
    // Enters, runs the block on the queue, leaves.
    void async(const Queue& queue, Block block) const;
    // The block runs on the queue once the count is back to zero (at once when it is zero).
    void notify(const Queue& queue, Block block) const;
    // Waits until the count is zero; false on timeout.
    bool wait(Clock::duration timeout) const;
    void wait() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A timer source on a queue: fires first at the deadline, then every interval (zero: once).
// The handler runs on the queue. Cancelling (or destroying the Timer) stops further runs; a run
// already started finishes. Its clocks come from its time source (the machine's by default):
// `schedule` counts in monotonic time, which stops while the machine sleeps; `scheduleWall`
// fires when the wall clock reaches the deadline, at wake when the machine slept through it.
// A repeating timer that missed runs (a sleep, a late thread) fires once and goes on one interval
// later, never in a burst.
class Timer {
public:
    explicit Timer(Queue queue, std::shared_ptr<const TimeSource> source = nullptr);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void setHandler(Block handler);
    void schedule(Clock::duration delay, Clock::duration interval = Clock::duration::zero(),
                  Clock::duration leeway = Clock::duration::zero());
    void scheduleWall(std::chrono::system_clock::time_point deadline,
                      Clock::duration interval = Clock::duration::zero(),
                      Clock::duration leeway = Clock::duration::zero());
    void resume();
    void cancel();
    bool isCancelled() const;

    struct State;  // opaque

private:
    void scheduleOn(TimeBase base, std::chrono::nanoseconds deadline, Clock::duration interval, Clock::duration leeway);
    std::shared_ptr<State> state_;
};

// Runs the block once per flag, even under concurrent first use.
inline void once(std::once_flag& flag, const Block& block) { std::call_once(flag, block); }

}  // namespace platform::dispatch
