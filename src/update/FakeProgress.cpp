/*
 * Turns a clock, a tick source and a finished signal into a stream of fractions. The start time is
 * read once per fakeProgress call, while each subscription gets its own Run with its own two
 * handles. Ticks post values up to the limit, and the finished signal posts the closing 1. Both
 * handlers reach the Run through a weak pointer and work under its mutex, so the handle returned
 * to the subscriber is what keeps the Run alive.
 */
#include "update/FakeProgress.h"

#include "platform/combine/Subscription.h"
#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace quiven::Publishers {

namespace {

using platform::combine::AnyCancellable;
using Delivery = platform::combine::detail::Subscription<double>;
using Seconds = std::chrono::duration<double>;

// One subscriber's run of the stream. The ticks and the finished signal may come from different
// threads; the handles are cancelled outside the lock, since cancelling waits for a running
// handler.
struct Run {
    std::mutex m;
    bool ended = false;
    // False once the limit is reached: later ticks do nothing, while the finished signal can still
    // send 1.
    bool ticking = true;
    std::shared_ptr<Delivery> delivery;
    AnyCancellable ticks;
    AnyCancellable finished;

    // Takes the handles to cancel once the lock is released.
    void takeHandles(std::vector<AnyCancellable>& out, bool all)
    {
        // Either handle may still be empty here, when a handler runs before the subscription has
        // stored them.
        out.push_back(std::move(ticks));
        if (all)
            out.push_back(std::move(finished));
    }
};

}  // namespace

ProgressClock systemClock()
{
    return [] { return std::chrono::system_clock::now(); };
}

ProgressClock wallClock(std::shared_ptr<const platform::dispatch::TimeSource> source)
{
    return [source = std::move(source)] { return source->wallNow(); };
}

TickSource mainQueueTicks(std::shared_ptr<const platform::dispatch::TimeSource> source)
{
    return [source = std::move(source)](double interval, std::function<void()> tick) {
        auto timer = std::make_shared<platform::dispatch::Timer>(platform::dispatch::Queue::main(), source);
        const auto every = std::chrono::duration_cast<platform::dispatch::Clock::duration>(Seconds(interval));
        timer->setHandler(std::move(tick));
        timer->schedule(every, every);
        timer->resume();
        return AnyCancellable([timer] { timer->cancel(); });
    };
}

platform::combine::AnyPublisher<double> fakeProgress(std::chrono::system_clock::time_point until,
                                                     platform::combine::PassthroughSubject<std::monostate> finished,
                                                     double limit, double interval, ProgressClock clock,
                                                     TickSource ticks)
{
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(limit >= 0 && limit <= 1)) {
        std::fprintf(stderr, "fakeProgress: limit %g is not between 0 and 1\n", limit);
        std::abort();
    }
    const auto start = clock();
    const double total = Seconds(until - start).count();

    return platform::combine::AnyPublisher<double>(
        [=](std::function<void(const double&)> handler, std::optional<platform::dispatch::Queue> queue) {
            auto run = std::make_shared<Run>();
            run->delivery = std::make_shared<Delivery>(std::move(handler), std::move(queue));
            // Posted before either source is connected, so 0 comes ahead of the other values.
            Delivery::post(run->delivery, 0.0);
            // The Run owns handles whose closures refer back to it; a strong pointer there would
            // form a cycle.
            std::weak_ptr<Run> weak = run;

            AnyCancellable finishedHandle = finished.sink([weak](const std::monostate&) {
                auto r = weak.lock();
                if (!r)
                    return;
                std::vector<AnyCancellable> drop;
                {
                    std::lock_guard lock(r->m);
                    if (r->ended)
                        return;
                    r->ended = true;
                    // Posted under the lock with ended already set, so no tick value can follow
                    // the 1.
                    Delivery::post(r->delivery, 1.0);
                    r->takeHandles(drop, true);
                }
            });
            AnyCancellable tickHandle = ticks(interval, [weak, clock, start, total, limit] {
                auto r = weak.lock();
                if (!r)
                    return;
                std::vector<AnyCancellable> drop;
                {
                    std::lock_guard lock(r->m);
                    if (r->ended || !r->ticking)
                        return;
                    // With limit 0.9 and 20 seconds in total, a tick after 5 seconds has quotient
                    // 0.25 and posts 0.225. A wall clock set back can make the quotient negative,
                    // hence the clamp at 0.
                    const double quotient = total > 0 ? Seconds(clock() - start).count() / total : 1.0;
                    Delivery::post(r->delivery, std::clamp(limit * quotient, 0.0, limit));
                    if (quotient >= 1) {
                        r->ticking = false;
                        r->takeHandles(drop, false);
                    }
                }
            });
            {
                std::lock_guard lock(run->m);
                // The work may finish while the handles are being made. They are not stored then:
                // both locals drop on return, after the lock is released.
                if (run->ended)
                    return AnyCancellable([run] { run->delivery->cancel(); });
                run->finished = std::move(finishedHandle);
                run->ticks = std::move(tickHandle);
            }
            return AnyCancellable([run] {
                std::vector<AnyCancellable> drop;
                {
                    std::lock_guard lock(run->m);
                    // Set before the handles go, so a handler waiting for the mutex returns
                    // without posting.
                    run->ended = true;
                    run->takeHandles(drop, true);
                }
                drop.clear();
                run->delivery->cancel();
            });
        });
}

}  // namespace quiven::Publishers
