#include "platform/dispatch/Dispatch.h"

#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace platform::dispatch {

constexpr unsigned kRunning = Queue::kTurnRunning;
constexpr unsigned kQueued = Queue::kTurnQueued;

// A thread waiting in `sync` for a busy serial queue: when the queue reaches its place, the turn
// is handed to that thread, which runs its block itself. A waiter so needs no pool thread, and a
// pool whose threads all wait on one queue still gets through it.
struct SyncTurn {
    std::mutex mutex;
    std::condition_variable cv;
    bool given = false;

    void give()
    {
        // Notified under the lock: the waiter's record lives on its stack and goes as it wakes.
        std::lock_guard lock(mutex);
        given = true;
        cv.notify_one();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return given; });
    }
};

// What waits in a serial queue: a block for a pool thread to run, or the place of a synchronous
// waiter, which runs its block on its own thread.
struct Entry {
    Block block;
    SyncTurn* turn = nullptr;
};

// A serial queue's word: kRunning while a thread runs its blocks (or is on its way to), kQueued
// besides while entries wait in `blocks`. Only the holder of kRunning clears it or hands it on;
// the mutex guards `blocks`, and every change made while holding it keeps `word` in step.
struct Queue::State {
    std::string label;
    bool serial = true;
    bool isMain = false;
    std::mutex mutex;
    std::deque<Entry> blocks;
    std::atomic<unsigned> word{0};
};

namespace {

[[noreturn]] void fail(const char* what, const std::string& label)
{
    std::fprintf(stderr, "dispatch: %s (queue \"%s\")\n", what, label.c_str());
    std::fflush(stderr);
    std::abort();
}

// Marks a queue current on this thread while a block of it runs.
struct CurrentScope {
    Queue::Here here;
    explicit CurrentScope(const Queue::State* s) : here{s, Queue::innermost()} { Queue::innermost() = &here; }
    ~CurrentScope() { Queue::innermost() = here.outer; }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
};

// The shared pool. It grows whenever queued work outnumbers idle threads, and threads above
// the core count leave after a while without work. It is never destroyed: blocks may still run
// while static objects are torn down at exit.
class Pool {
public:
    static Pool& shared()
    {
        static Pool* pool = new Pool;
        return *pool;
    }

    void post(Block block)
    {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(block));
            if (work_.size() > idle_ && threads_ < kMaxThreads) {
                ++threads_;
                std::thread([this] { run(); }).detach();
                return;
            }
        }
        // Outside the lock, so the woken thread does not block on it at once.
        cv_.notify_one();
    }

private:
    static constexpr size_t kMaxThreads = 256;

    void run()
    {
        const size_t keep = std::max(4u, std::thread::hardware_concurrency());
        std::unique_lock lock(mutex_);
        for (;;) {
            while (work_.empty()) {
                ++idle_;
                // The pool's own threads wait for work without a period, so an idle program
                // never wakes for nothing; a thread beyond them ends after 15 s without work.
                bool woke = true;
                if (threads_ > keep)
                    woke = cv_.wait_for(lock, std::chrono::seconds(15), [this] { return !work_.empty(); });
                else
                    cv_.wait(lock, [this, keep] { return !work_.empty() || threads_ > keep; });
                --idle_;
                if (!woke && threads_ > keep) {
                    --threads_;
                    return;
                }
            }
            Block block = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            block();
            block = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Block> work_;
    size_t threads_ = 0;
    size_t idle_ = 0;
};

struct MainLoop {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Block> blocks;
    std::function<void(Block)> executor;
    std::atomic<std::thread::id> thread{};
};

MainLoop& mainLoop()
{
    static MainLoop* loop = new MainLoop;
    return *loop;
}

// The main and global queues' states are reached from pool threads, which may still run blocks
// while static objects are destroyed at exit: never destroyed.
const std::shared_ptr<Queue::State>& mainState()
{
    static const oslog::Immortal<std::shared_ptr<Queue::State>> state([] {
        auto s = std::make_shared<Queue::State>();
        s->label = "main-thread";
        s->isMain = true;
        s->word.store(Queue::kTurnNever | Queue::kTurnMain);
        return s;
    }());
    return *state;
}

const std::shared_ptr<Queue::State>& globalState(QoS qos)
{
    using States = std::array<std::shared_ptr<Queue::State>, 5>;
    static const oslog::Immortal<States> states([] {
        const char* names[5] = {"background", "utility", "default", "user-initiated", "user-interactive"};
        States out;
        for (int i = 0; i < 5; ++i) {
            out[i] = std::make_shared<Queue::State>();
            out[i]->label = std::string("global.") + names[i];
            out[i]->serial = false;
            out[i]->word.store(Queue::kTurnNever);
        }
        return out;
    }());
    return (*states)[static_cast<int>(qos)];
}

constexpr int kBatch = 32;

void drain(const std::shared_ptr<Queue::State>& s);

// Called by the holder of a serial queue's turn that runs none of its blocks any longer: the
// queue goes idle, or its turn passes to the synchronous waiter at its head (on that waiter's
// thread) or to a pool thread. The holder must not touch the queue's blocks after this.
void passTurn(const std::shared_ptr<Queue::State>& s)
{
    SyncTurn* turn = nullptr;
    {
        std::lock_guard lock(s->mutex);
        if (s->blocks.empty()) {
            s->word.store(0, std::memory_order_release);
            return;
        }
        turn = s->blocks.front().turn;
        if (turn) {
            s->blocks.pop_front();
            if (s->blocks.empty())
                s->word.store(kRunning, std::memory_order_relaxed);
        }
    }
    if (turn)
        turn->give();
    else
        Pool::shared().post([s] { drain(s); });
}

void drain(const std::shared_ptr<Queue::State>& s)
{
    CurrentScope scope(s.get());
    for (int i = 0; i < kBatch; ++i) {
        Entry entry;
        {
            std::lock_guard lock(s->mutex);
            if (s->blocks.empty()) {
                // Release: the next thread to take the queue sees what its blocks did.
                s->word.store(0, std::memory_order_release);
                return;
            }
            entry = std::move(s->blocks.front());
            s->blocks.pop_front();
            if (s->blocks.empty())
                s->word.store(kRunning, std::memory_order_relaxed);
        }
        if (entry.turn) {
            // The waiter runs on from here, holding the turn.
            entry.turn->give();
            return;
        }
        entry.block();
    }
    // Give other queues a turn; the queue stays marked running while it waits for a thread.
    passTurn(s);
}

void postMain(Block block)
{
    auto& loop = mainLoop();
    std::function<void(Block)> executor;
    {
        std::lock_guard lock(loop.mutex);
        executor = loop.executor;
        if (!executor) {
            loop.blocks.push_back(std::move(block));
            loop.cv.notify_all();
            return;
        }
    }
    executor([b = std::move(block)] {
        CurrentScope scope(mainState().get());
        b();
    });
}

}  // namespace

Queue::Queue(std::string label) : state_(std::make_shared<State>()), turn_(&state_->word)
{
    state_->label = std::move(label);
}

Queue::Queue(std::shared_ptr<State> state) : state_(std::move(state)), turn_(&state_->word) {}

Queue Queue::main() { return Queue(mainState()); }

Queue Queue::global(QoS qos) { return Queue(globalState(qos)); }

const std::string& Queue::label() const { return state_->label; }

bool Queue::isSerial() const { return state_->serial; }

void Queue::async(Block block) const
{
    if (state_->isMain) {
        postMain(std::move(block));
        return;
    }
    if (!state_->serial) {
        Pool::shared().post([s = state_, b = std::move(block)] {
            CurrentScope scope(s.get());
            b();
        });
        return;
    }
    bool start = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->blocks.push_back({std::move(block)});
        // Whoever holds the turn sees kQueued when it lets go; when nobody does, this thread
        // takes the turn for a pool thread.
        const unsigned was = state_->word.fetch_or(kRunning | kQueued, std::memory_order_acq_rel);
        start = !(was & kRunning);
    }
    if (start)
        Pool::shared().post([s = state_] { drain(s); });
}

bool Queue::asyncOrRunHere(Block block, const std::function<void()>& lend) const
{
    if (state_->isMain || !state_->serial) {
        async(std::move(block));
        return false;
    }
    unsigned idle = 0;
    if (!state_->word.compare_exchange_strong(idle, kRunning, std::memory_order_acquire, std::memory_order_relaxed)) {
        async(std::move(block));
        return false;
    }
    if (lend)
        lend();
    {
        CurrentScope scope(state_.get());
        block();
    }
    block = nullptr;
    drain(state_);
    return true;
}

void Queue::sync(const Block& block) const { syncImpl(block, false); }

void Queue::syncAndDrain(const Block& block) const { syncImpl(block, true); }

bool Queue::holdHereSlow(Here& here) const
{
    if (!state_->serial) {
        enterHere(here);
        return true;
    }
    // A queue that runs a block on this thread is never idle, so the check costs nothing on
    // the way that takes it.
    if (isCurrent())
        fail("sync onto the current queue would deadlock", state_->label);
    return false;
}

void Queue::letGoSlow(bool drainHere) const
{
    if (!state_->serial)
        return;
    // Blocks came while this one ran: the turn passes to them.
    if (drainHere)
        drain(state_);
    else
        passTurn(state_);
}

void Queue::syncImpl(const Block& block, bool drainHere) const
{
    // An idle queue runs the block right here, holding the queue as a running block would.
    Here here;
    if (holdHere(here)) {
        const Held held{*this, here, drainHere};
        block();
        return;
    }
    if (!state_->isMain) {
        // Busy: this thread takes its place in line and, when the queue reaches it, runs the
        // block itself as the queue's holder. Waiting so holds no second thread, whatever runs
        // the blocks before it.
        SyncTurn turn;
        bool start = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->blocks.push_back({nullptr, &turn});
            const unsigned was = state_->word.fetch_or(kRunning | kQueued, std::memory_order_acq_rel);
            start = !(was & kRunning);
        }
        // The queue went idle in between: this thread holds the turn and passes it to the head.
        if (start)
            passTurn(state_);
        turn.wait();
        enterHere(here);
        const Held held{*this, here, drainHere};
        block();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        block();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    if (state_->isMain && !mainLoop().executor && mainLoop().thread.load() == std::this_thread::get_id()) {
        runMainUntil([&] { std::lock_guard lock(m); return done; }, std::chrono::hours(24));
        return;
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

void Queue::asyncAfter(Clock::duration delay, Block block) const { asyncAt(Clock::now() + delay, std::move(block)); }

void Queue::asyncAt(Clock::time_point deadline, Block block) const
{
    TimeSource::system()->callAt(TimeBase::Monotonic, deadline.time_since_epoch(),
                                 [q = *this, b = std::move(block)]() mutable { q.async(std::move(b)); });
}

bool Queue::onMainThread() { return mainLoop().thread.load() == std::this_thread::get_id(); }

void Queue::failRunsElsewhere() const { fail("block expected to run on this queue runs elsewhere", state_->label); }

void Queue::failMustNotRunHere() const { fail("block must not run on this queue", state_->label); }

void installMainExecutor(std::function<void(Block)> executor)
{
    auto& loop = mainLoop();
    std::deque<Block> waiting;
    {
        std::lock_guard lock(loop.mutex);
        loop.executor = std::move(executor);
        loop.thread = std::this_thread::get_id();
        waiting.swap(loop.blocks);
    }
    for (auto& b : waiting)
        postMain(std::move(b));
}

int drainMain()
{
    auto& loop = mainLoop();
    loop.thread = std::this_thread::get_id();
    int ran = 0;
    for (;;) {
        Block block;
        {
            std::lock_guard lock(loop.mutex);
            if (loop.blocks.empty())
                return ran;
            block = std::move(loop.blocks.front());
            loop.blocks.pop_front();
        }
        CurrentScope scope(mainState().get());
        block();
        ++ran;
    }
}

bool runMainUntil(const std::function<bool()>& predicate, Clock::duration timeout)
{
    auto& loop = mainLoop();
    loop.thread = std::this_thread::get_id();
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        drainMain();
        if (predicate())
            return true;
        if (Clock::now() >= deadline)
            return predicate();
        std::unique_lock lock(loop.mutex);
        // The predicate may turn true on another thread without posting here, so wake now and
        // then to look again.
        loop.cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return !loop.blocks.empty(); });
    }
}

struct Group::State {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    std::vector<std::pair<Queue, Block>> notifies;
};

Group::Group() : state_(std::make_shared<State>()) {}

void Group::enter() const
{
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void Group::leave() const
{
    std::vector<std::pair<Queue, Block>> ready;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count == 0)
            fail("group left more often than entered", "group");
        if (--state_->count == 0) {
            ready.swap(state_->notifies);
            state_->cv.notify_all();
        }
    }
    for (auto& [q, b] : ready)
        q.async(std::move(b));
}

void Group::async(const Queue& queue, Block block) const
{
    enter();
    queue.async([g = *this, b = std::move(block)] {
        b();
        g.leave();
    });
}

void Group::notify(const Queue& queue, Block block) const
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->notifies.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

bool Group::wait(Clock::duration timeout) const
{
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->count == 0; });
}

void Group::wait() const
{
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->count == 0; });
}

struct Timer::State {
    State(Queue q, std::shared_ptr<const TimeSource> s) : queue(std::move(q)), source(std::move(s)) {}
    Queue queue;
    std::shared_ptr<const TimeSource> source;
    std::mutex mutex;
    Block handler;
    TimeBase base = TimeBase::Monotonic;
    std::chrono::nanoseconds deadline{};
    std::chrono::nanoseconds interval{};
    bool scheduled = false;
    bool resumed = false;
    bool cancelled = false;
    uint64_t generation = 0;
};

namespace {

void arm(const std::shared_ptr<Timer::State>& s, uint64_t generation, std::chrono::nanoseconds deadline)
{
    std::weak_ptr<Timer::State> weak = s;
    s->source->callAt(s->base, deadline, [weak, generation] {
        auto st = weak.lock();
        if (!st)
            return;
        std::chrono::nanoseconds next{};
        bool repeat = false;
        {
            std::lock_guard lock(st->mutex);
            if (st->cancelled || st->generation != generation)
                return;
            if (st->interval > std::chrono::nanoseconds::zero()) {
                st->deadline += st->interval;
                // A late wheel, or a machine that slept through several runs, does not fire a
                // burst of catch-up runs.
                const auto now = st->source->now(st->base);
                if (st->deadline < now)
                    st->deadline = now + st->interval;
                next = st->deadline;
                repeat = true;
            }
        }
        st->queue.async([weak, generation] {
            auto s2 = weak.lock();
            if (!s2)
                return;
            Block handler;
            {
                std::lock_guard lock(s2->mutex);
                if (s2->cancelled || s2->generation != generation)
                    return;
                handler = s2->handler;
            }
            if (handler)
                handler();
        });
        if (repeat)
            arm(st, generation, next);
    });
}

}  // namespace

Timer::Timer(Queue queue, std::shared_ptr<const TimeSource> source)
    : state_(std::make_shared<State>(std::move(queue), source ? std::move(source) : TimeSource::system()))
{
}

Timer::~Timer() { cancel(); }

void Timer::setHandler(Block handler)
{
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void Timer::schedule(Clock::duration delay, Clock::duration interval, Clock::duration leeway)
{
    scheduleOn(TimeBase::Monotonic, state_->source->now(TimeBase::Monotonic) + delay, interval, leeway);
}

void Timer::scheduleWall(std::chrono::system_clock::time_point deadline, Clock::duration interval,
                         Clock::duration leeway)
{
    scheduleOn(TimeBase::Wall, deadline.time_since_epoch(), interval, leeway);
}

void Timer::scheduleOn(TimeBase base, std::chrono::nanoseconds deadline, Clock::duration interval,
                       Clock::duration /*leeway*/)
{
    uint64_t generation;
    bool go;
    {
        std::lock_guard lock(state_->mutex);
        state_->base = base;
        state_->deadline = deadline;
        state_->interval = interval;
        state_->scheduled = true;
        generation = ++state_->generation;
        go = state_->resumed && !state_->cancelled;
    }
    if (go)
        arm(state_, generation, deadline);
}

void Timer::resume()
{
    uint64_t generation;
    std::chrono::nanoseconds deadline;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->resumed || state_->cancelled)
            return;
        state_->resumed = true;
        if (!state_->scheduled)
            return;
        generation = state_->generation;
        deadline = state_->deadline;
    }
    arm(state_, generation, deadline);
}

void Timer::cancel()
{
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
}

bool Timer::isCancelled() const
{
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

}  // namespace platform::dispatch
