// Simulated progress against an injected clock and hand-driven ticks: it rises evenly to its
// limit at the end date and rests there, and the finished signal ends it with 1 at once, also
// when it comes from another thread.
#include "update/FakeProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace quiven;
using std::chrono::seconds;
using std::chrono::system_clock;

namespace {

// A clock the test sets and ticks the test fires.
struct Manual {
    system_clock::time_point now = system_clock::time_point(seconds(1'000'000));
    std::function<void()> tick;
    double interval = 0;
    std::atomic<bool> ticking{false};

    Publishers::ProgressClock clock()
    {
        return [this] { return now; };
    }
    Publishers::TickSource ticks()
    {
        return [this](double every, std::function<void()> handler) {
            interval = every;
            tick = std::move(handler);
            ticking = true;
            return platform::combine::AnyCancellable([this] { ticking = false; });
        };
    }
    void advanceAndTick(seconds by)
    {
        now += by;
        if (ticking)
            tick();
    }
};

struct Progress {
    Manual manual;
    platform::combine::PassthroughSubject<std::monostate> finished;
    std::mutex m;  // the finished value may come from another thread
    std::vector<double> values;
    platform::combine::AnyCancellable subscription;

    void start(seconds expiresIn, double limit = 0.9)
    {
        auto stream = Publishers::fakeProgress(manual.now + expiresIn, finished, limit, 1.0 / 60, manual.clock(),
                                               manual.ticks());
        subscription = stream.sink([this](const double& v) {
            std::lock_guard lock(m);
            values.push_back(v);
        });
    }
};

}  // namespace

TEST(FakeProgress, RisesEvenlyToTheLimitAndRestsThere)
{
    Progress p;
    p.start(seconds(60));
    EXPECT_EQ(p.values, std::vector<double>{0.0});
    EXPECT_DOUBLE_EQ(p.manual.interval, 1.0 / 60);
    p.manual.advanceAndTick(seconds(30));
    p.manual.advanceAndTick(seconds(15));
    p.manual.advanceAndTick(seconds(15));
    EXPECT_EQ(p.values.size(), 4u);
    EXPECT_DOUBLE_EQ(p.values[1], 0.45);
    EXPECT_DOUBLE_EQ(p.values[2], 0.675);
    EXPECT_DOUBLE_EQ(p.values[3], 0.9);
    // The ticks stop at the limit; the stream rests there until it is finished.
    EXPECT_FALSE(p.manual.ticking);
    p.finished.send({});
    EXPECT_EQ(p.values.back(), 1.0);
    EXPECT_EQ(p.values.size(), 5u);
}

TEST(FakeProgress, AnEndDateNotLaterThanTheStartGivesTheLimitAtTheFirstTick)
{
    for (seconds expiresIn : {seconds(0), seconds(-5)}) {
        Progress p;
        p.start(expiresIn);
        p.manual.advanceAndTick(seconds(0));
        EXPECT_EQ(p.values, (std::vector<double>{0.0, 0.9})) << expiresIn.count();
        EXPECT_FALSE(p.manual.ticking);
    }
}

TEST(FakeProgress, FinishedEndsTheStreamWithOneAtOnce)
{
    Progress p;
    p.start(seconds(60));
    p.manual.advanceAndTick(seconds(6));
    p.finished.send({});
    EXPECT_FALSE(p.manual.ticking);
    p.finished.send({});
    p.manual.now += seconds(30);
    p.manual.tick();
    EXPECT_EQ(p.values.size(), 3u);
    EXPECT_DOUBLE_EQ(p.values[1], 0.09);
    EXPECT_EQ(p.values[2], 1.0);
}

TEST(FakeProgress, FinishedFromAnotherThreadWhileItTicks)
{
    Progress p;
    p.start(seconds(60));
    std::thread finisher([&] { p.finished.send({}); });
    for (int i = 0; i < 100; ++i)
        p.manual.advanceAndTick(seconds(0));
    finisher.join();
    p.manual.advanceAndTick(seconds(1));
    ASSERT_FALSE(p.values.empty());
    EXPECT_EQ(p.values.back(), 1.0);
    EXPECT_EQ(std::count(p.values.begin(), p.values.end(), 1.0), 1);
}

TEST(FakeProgress, CancellingStopsTheValues)
{
    Progress p;
    p.start(seconds(60));
    p.subscription.cancel();
    EXPECT_FALSE(p.manual.ticking);
    p.finished.send({});
    EXPECT_EQ(p.values, std::vector<double>{0.0});
}

TEST(FakeProgressDeath, ALimitOutsideZeroToOneStopsTheProgram)
{
    EXPECT_DEATH(Publishers::fakeProgress(system_clock::now(), {}, 1.5, 1.0 / 60), "limit");
}
