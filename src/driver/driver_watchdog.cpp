#include "driver/driver_watchdog.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <sys/timerfd.h>
#include <unistd.h>

using platform::dispatch::Clock;
using platform::dispatch::Queue;

namespace {

struct Entry {
    Clock::time_point deadline;
    Queue queue;
    void (*fire)(void*, uint32_t);
    void* arg;
};

struct Watchdog {
    std::mutex m;
    std::condition_variable cv;  // the thread's wake-up where no timerfd could be made
    std::map<uint32_t, Entry> entries;
    Clock::time_point armed = Clock::time_point::max();  // the limit the thread sleeps until
    bool started = false;
    int timer = -1;

    // Sets the limit the thread sleeps until (max: none), under m. The thread sleeps on a
    // timerfd: setting it changes the sleeper's time without waking it, so that a request
    // answered in time wakes nobody, where a condition variable had to be woken to sleep again.
    void arm(Clock::time_point deadline)
    {
        armed = deadline;
        if (timer < 0) {
            cv.notify_one();
            return;
        }
        itimerspec spec{};
        if (deadline != Clock::time_point::max()) {
            const auto ns = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()),
                                     std::chrono::nanoseconds(1));
            spec.it_value.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
            spec.it_value.tv_nsec = static_cast<long>(ns.count() % 1000000000);
        }
        ::timerfd_settime(timer, deadline == Clock::time_point::max() ? 0 : TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    Clock::time_point earliest() const
    {
        Clock::time_point t = Clock::time_point::max();
        for (const auto& [token, e] : entries)
            t = std::min(t, e.deadline);
        return t;
    }

    void run()
    {
        std::unique_lock l(m);
        for (;;) {
            auto now = Clock::now();
            for (auto it = entries.begin(); it != entries.end();) {
                if (it->second.deadline <= now) {
                    Entry e = std::move(it->second);
                    uint32_t token = it->first;
                    it = entries.erase(it);
                    e.queue.async([e, token] { e.fire(e.arg, token); });
                } else {
                    ++it;
                }
            }
            const auto next = earliest();
            if (timer < 0)
                armed = next;
            else if (next != armed)
                arm(next);
            if (timer >= 0) {
                // Wakes when the limit armed last falls due, however often it was moved.
                l.unlock();
                uint64_t expirations = 0;
                (void)!::read(timer, &expirations, sizeof expirations);
                l.lock();
            } else if (armed == Clock::time_point::max()) {
                cv.wait(l);
            } else {
                cv.wait_until(l, armed);
            }
        }
    }
};

Watchdog& watchdog()
{
    static Watchdog* w = new Watchdog;  // outlives static destruction: queues may still call in
    return *w;
}

}  // namespace

void driver_watch(uint32_t token, uint64_t ms, const Queue& queue, void (*fire)(void*, uint32_t), void* arg)
{
    Watchdog& w = watchdog();
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::lock_guard l(w.m);
    if (!w.started) {
        w.started = true;
        w.timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);  // the clock of steady_clock
        std::thread([&w] { w.run(); }).detach();
    }
    w.entries.insert_or_assign(token, Entry{deadline, queue, fire, arg});
    // Limits mostly grow later and later: the thread's time is moved only for an earlier one.
    if (deadline < w.armed)
        w.arm(deadline);
}

void driver_unwatch(uint32_t token)
{
    Watchdog& w = watchdog();
    std::lock_guard l(w.m);
    const auto it = w.entries.find(token);
    if (it == w.entries.end())
        return;
    const bool wasArmed = it->second.deadline == w.armed;
    w.entries.erase(it);
    // The thread sleeps until the earliest limit: moved now to the next, or to none, it does not
    // wake at a limit nothing waits for any more (a minute after the last request of an idle
    // program).
    if (wasArmed)
        w.arm(w.earliest());
}
