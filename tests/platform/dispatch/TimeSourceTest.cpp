#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>
#include <thread>

using namespace platform::dispatch;
using namespace std::chrono_literals;

namespace {

// A timer on a manual clock with a counted handler; `settle` lets the queue run what fired.
struct ManualTimer {
    std::shared_ptr<ManualTimeSource> clock = std::make_shared<ManualTimeSource>();
    Queue queue{"test.timesource"};
    Timer timer{queue, clock};
    std::atomic<int> fired{0};

    ManualTimer()
    {
        timer.setHandler([this] { ++fired; });
    }
    int settle()
    {
        queue.sync([] {});
        return fired.load();
    }
};

}  // namespace

TEST(TimeSource, WallDeadlineFiresAtWakeWhenTheMachineSleptThroughIt)
{
    ManualTimer t;
    t.timer.scheduleWall(t.clock->wallNow() + 300s);
    t.timer.resume();
    t.clock->advance(299s);
    EXPECT_EQ(t.settle(), 0);
    t.clock->suspend(1h);  // monotonic time stands still, the wall clock runs on
    EXPECT_EQ(t.settle(), 1);
    t.clock->advance(1h);
    EXPECT_EQ(t.settle(), 1);  // no interval: once
}

TEST(TimeSource, MonotonicDeadlineIgnoresSleepAndWallClockChanges)
{
    ManualTimer t;
    t.timer.schedule(60s);
    t.timer.resume();
    t.clock->suspend(2h);
    t.clock->setWall(t.clock->wallNow() + 24h);
    EXPECT_EQ(t.settle(), 0);
    t.clock->advance(60s);
    EXPECT_EQ(t.settle(), 1);
}

TEST(TimeSource, WallClockSetForwardFiresAndARepeatAfterALongSleepFiresOnce)
{
    ManualTimer t;
    t.timer.scheduleWall(t.clock->wallNow() + 100s, 10s);
    t.timer.resume();
    t.clock->setWall(t.clock->wallNow() + 100s);
    EXPECT_EQ(t.settle(), 1);
    t.clock->suspend(1h);  // 360 intervals missed: one run, not a burst
    EXPECT_EQ(t.settle(), 2);
    t.clock->advance(9s);
    EXPECT_EQ(t.settle(), 2);
    t.clock->advance(1s);
    EXPECT_EQ(t.settle(), 3);
}

TEST(TimeSource, RescheduledOrCancelledTimerForgetsItsOldDeadline)
{
    ManualTimer t;
    t.timer.schedule(10s);
    t.timer.resume();
    t.timer.schedule(20s);
    t.clock->advance(10s);
    EXPECT_EQ(t.settle(), 0);
    t.clock->advance(10s);
    EXPECT_EQ(t.settle(), 1);
    t.timer.schedule(5s, 5s);
    t.timer.cancel();
    t.clock->advance(1min);
    EXPECT_EQ(t.settle(), 1);
}

TEST(TimeSource, ManualSleepEndsOnceContinuousTimeHasPassed)
{
    auto clock = std::make_shared<ManualTimeSource>();
    clock->sleepFor(0s);  // nothing to wait for
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock->sleepFor(30s);
        woke = true;
    });
    // The sleeper may start at any moment; a machine's sleep counts as continuous time too.
    for (int i = 0; i < 100000 && !woke; ++i) {
        clock->suspend(1s);
        std::this_thread::yield();
    }
    sleeper.join();
    EXPECT_TRUE(woke.load());
}

TEST(TimeSource, SystemClocksAgreeWithTheMachine)
{
    const auto source = TimeSource::system();
    const auto wall = source->wallNow();
    EXPECT_LT(std::chrono::abs(wall - std::chrono::system_clock::now()), 5s);
    const auto mono = source->now(TimeBase::Monotonic);
    EXPECT_LT(std::chrono::abs(mono - Clock::now().time_since_epoch()), 5s);
    // Boot time includes every sleep, so it never runs behind monotonic time.
    EXPECT_GE(source->now(TimeBase::Continuous) + 1ms, source->now(TimeBase::Monotonic));
    const auto before = source->now(TimeBase::Continuous);
    source->sleepFor(2ms);
    EXPECT_GE(source->now(TimeBase::Continuous) - before, 2ms);
}

TEST(TimeSource, SystemWallTimerFires)
{
    Queue q("test.timesource.system");
    Timer timer(q);
    std::mutex m;
    std::condition_variable cv;
    bool fired = false;
    timer.setHandler([&] {
        std::lock_guard l(m);
        fired = true;
        cv.notify_all();
    });
    timer.scheduleWall(std::chrono::system_clock::now() + 5ms);
    timer.resume();
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, 30s, [&] { return fired; }));
}

// A far deadline on each clock keeps its timer armed for it; nearer ones added later re-arm the
// timers and fire first, whatever their clock.
TEST(TimeSource, SystemDeadlinesOfEveryClockFireWhileFarOnesWait)
{
    const auto source = TimeSource::system();
    std::mutex m;
    std::condition_variable cv;
    std::vector<TimeBase> fired;
    // Outlives the test: the far calls come due long after it.
    const auto farFired = std::make_shared<std::atomic<bool>>(false);
    for (TimeBase base : {TimeBase::Wall, TimeBase::Monotonic, TimeBase::Continuous})
        source->callAt(base, source->now(base) + 1h, [farFired] { *farFired = true; });
    for (TimeBase base : {TimeBase::Wall, TimeBase::Monotonic, TimeBase::Continuous})
        source->callAt(base, source->now(base) + 5ms, [&, base] {
            std::lock_guard l(m);
            fired.push_back(base);
            cv.notify_all();
        });
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, 30s, [&] { return fired.size() == 3; }));
    EXPECT_FALSE(*farFired);
}
