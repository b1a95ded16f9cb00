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

    std::vector<std::thread::id> threads;  // where each value was delivered

    // Built now; subscribed after the clock has moved on by `subscribeAfter`.
    void start(seconds expiresIn, double limit = 0.9, seconds subscribeAfter = seconds(0))
    {
        auto stream = Publishers::fakeProgress(manual.now + expiresIn, finished, limit, 1.0 / 60, manual.clock(),
                                               manual.ticks());
        manual.now += subscribeAfter;
        subscription = stream.sink([this](const double& v) {
            std::lock_guard lock(m);
            values.push_back(v);
            threads.push_back(std::this_thread::get_id());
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

// The cases on the injected clock, each a run of steps: a tick after the clock moved on by that
// many seconds, or F for a value on the finished subject. Once the stream has sent 1 after a
// finish it is complete: its ticks are stopped and nothing further arrives.
TEST(FakeProgress, EdgeCases)
{
    constexpr int F = -1;
    struct Case {
        const char* name;
        int expiresIn;
        double limit;
        int subscribeAfter;
        std::vector<int> steps;
        std::vector<double> values;
        bool ticking;  // the ticks still run at the end
    };
    const std::vector<Case> cases = {
        {"an end date at the build: the limit at the first tick, then it holds until finished", 0, 0.9, 0,
         {0, 5, 60, F}, {0.0, 0.9, 1.0}, false},
        {"finished before the first tick", 60, 0.9, 0, {F, 1, 30}, {0.0, 1.0}, false},
        {"finished twice: one 1", 60, 0.9, 0, {30, F, F, 10}, {0.0, 0.45, 1.0}, false},
        {"a later subscription counts from the build", 60, 0.9, 30, {0, 15}, {0.0, 0.45, 0.675}, true},
        {"limit 0 stays 0 until finished", 60, 0.0, 0, {30, 30, 30, F}, {0.0, 0.0, 0.0, 1.0}, false},
        {"limit 1 reaches 1 without completing, finished sends 1 once more", 60, 1.0, 0, {30, 30, 30, F, F},
         {0.0, 0.5, 1.0, 1.0}, false},
        {"never finished: it holds at the limit", 60, 0.9, 0, {60, 600, 6000}, {0.0, 0.9}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Progress p;
        p.start(seconds(c.expiresIn), c.limit, seconds(c.subscribeAfter));
        for (int step : c.steps) {
            if (step == F)
                p.finished.send({});
            else
                p.manual.advanceAndTick(seconds(step));
        }
        ASSERT_EQ(p.values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_DOUBLE_EQ(p.values[i], c.values[i]) << i;
        EXPECT_EQ(p.manual.ticking.load(), c.ticking);
    }
}

TEST(FakeProgress, TheClockValuesComeOnTheTickingThreadAndTheFinalOneOnTheSendersThread)
{
    Progress p;
    p.start(seconds(60));
    p.manual.advanceAndTick(seconds(30));
    std::thread::id sender;
    std::thread finisher([&] {
        sender = std::this_thread::get_id();
        p.finished.send({});
    });
    finisher.join();
    ASSERT_EQ(p.values, (std::vector<double>{0.0, 0.45, 1.0}));
    EXPECT_EQ(p.threads[0], std::this_thread::get_id());
    EXPECT_EQ(p.threads[1], std::this_thread::get_id());
    EXPECT_EQ(p.threads[2], sender);
}
