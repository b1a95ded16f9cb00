/*
 * Tells the time on three clocks, sleeps, and fires calls at deadlines, either on the machine's
 * clocks or on counters moved by hand. On the machine, callAt files the call and wakes one thread,
 * which collects what is due, re-arms its timers and runs the calls itself. The manual source has
 * no thread: whoever moves its counters fires what came due. Both run the calls with their mutex
 * released, so a call may file another.
 */
#include "platform/dispatch/TimeSource.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::dispatch {

using std::chrono::nanoseconds;

namespace {

nanoseconds read(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

clockid_t clockOf(TimeBase base)
{
    switch (base) {
    case TimeBase::Wall: return CLOCK_REALTIME;
    case TimeBase::Monotonic: return CLOCK_MONOTONIC;
    case TimeBase::Continuous: return CLOCK_BOOTTIME;
    }
    return CLOCK_MONOTONIC;
}

// One thread that fires the calls of the machine's clocks when they fall due. It sleeps in
// poll() until the earliest deadline of each clock, each armed on a timerfd of that clock: the
// wall clock's with TFD_TIMER_CANCEL_ON_SET, so that setting the clock wakes the thread to look
// again, and the continuous clock's on CLOCK_BOOTTIME, which counts the time the machine slept.
// A new call wakes it through an eventfd. Nothing wakes it while nothing falls due.
class SystemTimeSource final : public TimeSource {
public:
    nanoseconds now(TimeBase base) const override { return read(clockOf(base)); }

    void sleepFor(nanoseconds duration) const override
    {
        // An absolute end, so a sleep interrupted by a signal goes on towards the same moment
        // instead of starting over.
        const nanoseconds until = read(CLOCK_BOOTTIME) + duration;
        const timespec ts = toTimespec(until);
        while (clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }

    void callAt(TimeBase base, nanoseconds deadline, Fire fire) const override
    {
        {
            std::lock_guard lock(mutex_);
            // The descriptors and the thread are made at the first call, so a source that only
            // tells the time costs neither. The mutex keeps two first callers from both starting a
            // thread.
            if (!started_) {
                started_ = true;
                wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
                // The base's integer value indexes timers_ and pending_, here and in run(), so
                // another base needs both arrays, both loops and the poll list enlarged.
                for (int b = 0; b < 3; ++b)
                    timers_[b] = ::timerfd_create(clockOf(static_cast<TimeBase>(b)), TFD_CLOEXEC | TFD_NONBLOCK);
                std::thread([this] { run(); }).detach();
            }
            pending_[static_cast<int>(base)].emplace(deadline, std::move(fire));
        }
        // Sent after the call is filed. The eventfd stays readable until run() reads it, so a wake
        // that comes before the thread reaches poll() is not lost.
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

private:
    static timespec toTimespec(nanoseconds t)
    {
        timespec ts{};
        ts.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(t).count();
        // The remainder below one second: 1,500,000,000 ns gives 1 s and 500,000,000 ns.
        ts.tv_nsec = (t - std::chrono::seconds(ts.tv_sec)).count();
        return ts;
    }

    // Arms the base's timer for its earliest deadline, or disarms it.
    void arm(int base, std::optional<nanoseconds> deadline) const
    {
        itimerspec spec{};
        int flags = TFD_TIMER_ABSTIME;
        if (deadline) {
            // An it_value of zero would disarm the timer, so a deadline of zero or less becomes 1
            // ns, which is long past and fires at once.
            spec.it_value = toTimespec(std::max(*deadline, nanoseconds(1)));
            if (static_cast<TimeBase>(base) == TimeBase::Wall)
                flags |= TFD_TIMER_CANCEL_ON_SET;
        }
        ::timerfd_settime(timers_[base], deadline ? flags : 0, &spec, nullptr);
    }

    void run() const
    {
        for (;;) {
            std::vector<Fire> due;
            {
                std::lock_guard lock(mutex_);
                for (int b = 0; b < 3; ++b) {
                    auto& calls = pending_[b];
                    if (!calls.empty()) {
                        const nanoseconds now = read(clockOf(static_cast<TimeBase>(b)));
                        // Equal deadlines keep separate entries, taken in the order they were
                        // filed. With deadlines 5, 5 and 9 at time 7, both fives are taken and the
                        // timer is armed for 9.
                        while (!calls.empty() && calls.begin()->first <= now) {
                            due.push_back(std::move(calls.begin()->second));
                            calls.erase(calls.begin());
                        }
                    }
                    arm(b, calls.empty() ? std::nullopt : std::optional(calls.begin()->first));
                }
            }
            if (!due.empty()) {
                // Run one after another on this thread, so a slow call delays those behind it.
                for (auto& f : due)
                    f();
                // Time passed while the calls ran, and they may have filed new ones, so look again
                // before sleeping.
                continue;
            }
            pollfd fds[4] = {{wake_, POLLIN, 0}, {timers_[0], POLLIN, 0}, {timers_[1], POLLIN, 0}, {timers_[2], POLLIN, 0}};
            if (::poll(fds, 4, -1) < 0)
                continue;
            // Emptied, whatever they say: a wall timer reads ECANCELED when the clock was set.
            uint64_t count = 0;
            // A descriptor left unread would stay readable and make the next poll() return at
            // once. The count is not used: the next round compares the deadlines with the clocks.
            for (const pollfd& p : fds)
                if (p.revents)
                    (void)!::read(p.fd, &count, sizeof count);
        }
    }

    // Guards the pending calls and the one-time start. The descriptors are set under it before the
    // thread begins and do not change afterwards.
    mutable std::mutex mutex_;
    mutable std::multimap<nanoseconds, Fire> pending_[3];
    mutable bool started_ = false;
    mutable int wake_ = -1;
    mutable int timers_[3] = {-1, -1, -1};
};

}  // namespace

std::chrono::system_clock::time_point TimeSource::wallNow() const
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(now(TimeBase::Wall)));
}

std::shared_ptr<const TimeSource> TimeSource::system()
{
    // Reached from pool threads and the firing thread until the very end: never destroyed.
    static const auto* source = new std::shared_ptr<const TimeSource>(std::make_shared<SystemTimeSource>());
    return *source;
}

// The monotonic and continuous counters start level and part only in suspend: after advance(10s)
// and suspend(5s) they stand at 1 h 10 s and 1 h 15 s.
ManualTimeSource::ManualTimeSource(std::chrono::system_clock::time_point wall)
    : wall_(wall.time_since_epoch()), monotonic_(std::chrono::hours(1)), continuous_(std::chrono::hours(1))
{
}

nanoseconds ManualTimeSource::now(TimeBase base) const
{
    std::lock_guard lock(mutex_);
    switch (base) {
    case TimeBase::Wall: return wall_;
    case TimeBase::Monotonic: return monotonic_;
    case TimeBase::Continuous: return continuous_;
    }
    return monotonic_;
}

void ManualTimeSource::sleepFor(nanoseconds duration) const
{
    std::unique_lock lock(mutex_);
    const nanoseconds until = continuous_ + duration;
    // Ends only when another thread calls advance or suspend; setWall wakes it too, but leaves
    // this counter alone.
    moved_.wait(lock, [&] { return continuous_ >= until; });
}

void ManualTimeSource::callAt(TimeBase base, nanoseconds deadline, Fire fire) const
{
    {
        std::lock_guard lock(mutex_);
        const nanoseconds now = base == TimeBase::Wall ? wall_ : base == TimeBase::Monotonic ? monotonic_ : continuous_;
        // A deadline equal to the present counts as reached, as in fireDue. Such a call runs on
        // the caller's thread before callAt returns.
        if (deadline > now) {
            pending_.emplace(std::make_pair(static_cast<int>(base), deadline), Pending{base, std::move(fire)});
            return;
        }
    }
    fire();
}

void ManualTimeSource::fireDue()
{
    // Takes one call per round and searches afresh, since the call just run may have filed others
    // or moved the counters.
    for (;;) {
        Fire fire;
        {
            std::lock_guard lock(mutex_);
            auto due = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) {
                const TimeBase base = p.second.base;
                const nanoseconds now =
                    base == TimeBase::Wall ? wall_ : base == TimeBase::Monotonic ? monotonic_ : continuous_;
                return p.first.second <= now;
            });
            if (due == pending_.end())
                return;
            fire = std::move(due->second.fire);
            pending_.erase(due);
        }
        fire();
    }
}

// The counters make the whole step before anything fires: after advance(10s), a call that was due
// at 3 s sees the time at 10 s.
void ManualTimeSource::advance(nanoseconds duration)
{
    {
        std::lock_guard lock(mutex_);
        wall_ += duration;
        monotonic_ += duration;
        continuous_ += duration;
    }
    moved_.notify_all();
    fireDue();
}

// Monotonic time stands still, so calls filed on it stay pending while wall and continuous ones
// may fire.
void ManualTimeSource::suspend(nanoseconds duration)
{
    {
        std::lock_guard lock(mutex_);
        wall_ += duration;
        continuous_ += duration;
    }
    moved_.notify_all();
    fireDue();
}

// Moves only the wall counter. Set back, it leaves pending wall calls waiting longer; set forward,
// it fires those it passes.
void ManualTimeSource::setWall(std::chrono::system_clock::time_point wall)
{
    {
        std::lock_guard lock(mutex_);
        wall_ = wall.time_since_epoch();
    }
    moved_.notify_all();
    fireDue();
}

size_t ManualTimeSource::pendingCalls() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace platform::dispatch
