#include "driver/driver_watchdog.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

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
    std::condition_variable cv;
    std::map<uint32_t, Entry> entries;
    Clock::time_point earliest = Clock::time_point::max();
    bool started = false;

    void run()
    {
        std::unique_lock l(m);
        for (;;) {
            auto now = Clock::now();
            earliest = Clock::time_point::max();
            for (auto it = entries.begin(); it != entries.end();) {
                if (it->second.deadline <= now) {
                    Entry e = std::move(it->second);
                    uint32_t token = it->first;
                    it = entries.erase(it);
                    e.queue.async([e, token] { e.fire(e.arg, token); });
                } else {
                    earliest = std::min(earliest, it->second.deadline);
                    ++it;
                }
            }
            if (earliest == Clock::time_point::max())
                cv.wait(l);
            else
                cv.wait_until(l, earliest);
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
        std::thread([&w] { w.run(); }).detach();
    }
    w.entries.insert_or_assign(token, Entry{deadline, queue, fire, arg});
    // Limits mostly grow later and later: the thread is woken only for an earlier one.
    if (deadline < w.earliest) {
        w.earliest = deadline;
        w.cv.notify_one();
    }
}

void driver_unwatch(uint32_t token)
{
    Watchdog& w = watchdog();
    std::lock_guard l(w.m);
    const auto it = w.entries.find(token);
    if (it == w.entries.end())
        return;
    const bool wasEarliest = it->second.deadline <= w.earliest;
    w.entries.erase(it);
    // The thread sleeps until the earliest limit: told now, while requests are answered, that
    // this one is gone, it sleeps until the next, or for good, instead of waking at a limit
    // nothing waits for any more (a minute after the last request of an idle program).
    if (wasEarliest)
        w.cv.notify_one();
}
