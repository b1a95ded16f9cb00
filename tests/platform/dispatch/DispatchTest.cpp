#include "platform/dispatch/Dispatch.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;

namespace {

// Waits for a count to reach a value, with a generous bound so a fault fails instead of hanging.
struct Counter {
    std::mutex m;
    std::condition_variable cv;
    int n = 0;
    void bump()
    {
        std::lock_guard l(m);
        ++n;
        cv.notify_all();
    }
    bool waitFor(int target, std::chrono::seconds limit = 10s)
    {
        std::unique_lock l(m);
        return cv.wait_for(l, limit, [&] { return n >= target; });
    }
};

}  // namespace

TEST(Queue, SerialQueueRunsInOrderOneAtATime)
{
    Queue q("test.order");
    std::vector<int> seen;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    Counter done;
    for (int i = 0; i < 500; ++i) {
        q.async([&, i] {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            seen.push_back(i);
            inside.fetch_sub(1);
            done.bump();
        });
    }
    ASSERT_TRUE(done.waitFor(500));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST(Queue, SyncFromAnotherThreadWaitsForEarlierBlocksAndReturnsValue)
{
    Queue q("test.sync");
    std::vector<int> seen;
    for (int i = 0; i < 50; ++i)
        q.async([&, i] { seen.push_back(i); });
    int size = 0;
    std::thread t([&] { size = q.syncValue([&] { return static_cast<int>(seen.size()); }); });
    t.join();
    EXPECT_EQ(size, 50);
}

// A synchronous block on an idle queue runs on the caller's thread without the queue's lock; it
// must still never run beside another block of the queue, nor lose or reorder what other threads
// queue meanwhile.
TEST(Queue, SyncsAndAsyncsFromManyThreadsRunOneAtATimeAndLoseNothing)
{
    Queue q("test.mixed");
    constexpr int kThreads = 4, kRounds = 3000;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false}, elsewhere{false};
    std::vector<std::vector<int>> queued(kThreads);
    int synced = 0;
    auto enter = [&] {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        if (!q.isCurrent())
            elsewhere = true;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                q.async([&, t, i] {
                    enter();
                    queued[t].push_back(i);
                    inside.fetch_sub(1);
                });
                if (i % 3 == 0) {
                    q.sync([&] {
                        enter();
                        ++synced;
                        inside.fetch_sub(1);
                    });
                } else {
                    const int seen = q.syncValue([&] {
                        enter();
                        const int n = ++synced;
                        inside.fetch_sub(1);
                        return n;
                    });
                    EXPECT_GT(seen, 0);
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    // After every producer's last block: a sync waits for what is still queued.
    q.sync([] {});
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(synced, kThreads * kRounds);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(queued[t].size(), size_t(kRounds)) << "thread " << t;
        for (int i = 0; i < kRounds; ++i)
            ASSERT_EQ(queued[t][i], i) << "thread " << t;
    }
}

TEST(Queue, IsCurrentInsideBlocksAndNestedSync)
{
    Queue a("test.a"), b("test.b");
    bool aInA = false, aInB = false, bInB = false;
    a.sync([&] {
        aInA = a.isCurrent();
        b.sync([&] {
            aInB = a.isCurrent();
            bInB = b.isCurrent();
        });
    });
    EXPECT_TRUE(aInA);
    EXPECT_TRUE(aInB);
    EXPECT_TRUE(bInB);
    EXPECT_FALSE(a.isCurrent());
}

TEST(Queue, ManyQueuesBlockingEachOtherDoNotStarveThePool)
{
    // Every block waits on another queue: a fixed-size pool would deadlock here.
    constexpr int kQueues = 64;
    std::vector<Queue> queues;
    for (int i = 0; i < kQueues; ++i)
        queues.emplace_back("test.chain." + std::to_string(i));
    Counter done;
    std::atomic<bool> release{false};
    for (int i = 0; i < kQueues; ++i) {
        queues[i].async([&, i] {
            if (i + 1 < kQueues)
                queues[i + 1].sync([] {});
            done.bump();
        });
    }
    EXPECT_TRUE(done.waitFor(kQueues));
}

// Every thread the pool allows waits in a sync onto one serial queue, and more such blocks wait
// for a thread: the queue's work must not need a pool thread of its own, or nothing ever ends.
// The synchronous blocks also keep the queue's order and run on their callers' threads.
TEST(Queue, SyncWaitersOnEveryPoolThreadStillGetThrough)
{
    constexpr int kPoolBound = 256;  // the pool's most threads
    constexpr int kWaiters = 2 * kPoolBound + 88;
    // Shared, not on this stack: after a failure the blocks may still run.
    struct Shared {
        Queue queue{"test.exhausted"};
        std::mutex gate;
        std::atomic<int> entered{0};
        std::atomic<int> elsewhere{0};
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        Counter done;
    };
    auto shared = std::make_shared<Shared>();
    shared->gate.lock();
    // The queue is busy until every pool thread waits on it.
    shared->queue.async([shared] { std::lock_guard g(shared->gate); });
    for (int i = 0; i < kWaiters; ++i)
        Queue::global().async([shared] {
            ++shared->entered;
            const auto caller = std::this_thread::get_id();
            shared->queue.sync([&] {
                if (shared->inside.fetch_add(1) != 0)
                    shared->overlapped = true;
                if (std::this_thread::get_id() != caller || !shared->queue.isCurrent())
                    ++shared->elsewhere;
                shared->inside.fetch_sub(1);
            });
            shared->done.bump();
        });
    // One pool thread runs the block that holds the queue; every other one waits on it.
    quiven::test::waitUntil([&] { return shared->entered.load() >= kPoolBound - 1; }, 60s, 1ms);
    EXPECT_EQ(shared->entered.load(), kPoolBound - 1) << "the pool runs no more than its bound at once";
    shared->gate.unlock();
    ASSERT_TRUE(shared->done.waitFor(kWaiters, 60s)) << shared->done.n << " of " << kWaiters << " ended";
    EXPECT_FALSE(shared->overlapped);
    EXPECT_EQ(shared->elsewhere.load(), 0);
}

using QueueDeathTest = ::testing::Test;

TEST(Queue, AsyncOrRunHereLendsTheCallerOnlyToAnIdleSerialQueue)
{
    // Idle: the block runs here, after lend, as a block of the queue; what it queues runs next,
    // still here.
    Queue q("test.lend");
    std::vector<std::string> steps;
    const auto self = std::this_thread::get_id();
    bool here = q.asyncOrRunHere(
        [&] {
            steps.push_back(q.isCurrent() && std::this_thread::get_id() == self ? "block here" : "block elsewhere");
            q.async([&] { steps.push_back(std::this_thread::get_id() == self ? "next here" : "next elsewhere"); });
        },
        [&] { steps.push_back("lend"); });
    EXPECT_TRUE(here);
    EXPECT_EQ(steps, (std::vector<std::string>{"lend", "block here", "next here"}));

    // Busy: the block waits its turn behind the running one and lend is not called.
    std::mutex gate;
    gate.lock();
    std::vector<int> order;
    Counter done;
    q.async([&] {
        std::lock_guard g(gate);
        order.push_back(1);
    });
    bool lent = false;
    here = q.asyncOrRunHere(
        [&] {
            order.push_back(2);
            done.bump();
        },
        [&] { lent = true; });
    gate.unlock();
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_FALSE(here);
    EXPECT_FALSE(lent);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // A concurrent queue is never lent to.
    Counter global;
    EXPECT_FALSE(Queue::global().asyncOrRunHere([&] { global.bump(); }, [&] { lent = true; }));
    ASSERT_TRUE(global.waitFor(1));
    EXPECT_FALSE(lent);
}

TEST(Queue, SyncAndDrainAlsoRunsWhatWasQueuedMeanwhile)
{
    // What a sync block queues runs later on a pool thread; with syncAndDrain it runs here,
    // before the call returns.
    const auto self = std::this_thread::get_id();
    for (bool drainHere : {false, true}) {
        Queue q("test.drain");
        std::atomic<bool> ran{false};
        std::thread::id where;
        Counter done;
        auto block = [&] {
            q.async([&] {
                where = std::this_thread::get_id();
                ran = true;
                done.bump();
            });
        };
        if (drainHere) {
            q.syncAndDrain(block);
            EXPECT_TRUE(ran);
        } else {
            q.sync(block);
        }
        ASSERT_TRUE(done.waitFor(1));
        EXPECT_EQ(where == self, drainHere);
    }
}

TEST(QueueDeathTest, AssertCurrentOffTheQueueAborts)
{
    Queue q("test.assert");
    EXPECT_DEATH(q.assertCurrent(), "test.assert");
}

TEST(QueueDeathTest, AssertNotCurrentOnTheQueueAborts)
{
    Queue q("test.assert.not");
    EXPECT_DEATH(q.sync([&] { q.assertNotCurrent(); }), "test.assert.not");
}

TEST(QueueDeathTest, SyncOntoTheCurrentQueueAbortsInsteadOfHanging)
{
    Queue q("test.self");
    EXPECT_DEATH(q.sync([&] { q.sync([] {}); }), "deadlock");
}

TEST(Queue, AsyncAfterRunsNoEarlierThanTheDelay)
{
    Queue q("test.after");
    Counter done;
    const auto start = Clock::now();
    Clock::time_point ran{};
    q.asyncAfter(30ms, [&] {
        ran = Clock::now();
        done.bump();
    });
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_GE(ran - start, 30ms);
}

TEST(Queue, MainQueueRunsOnTheThreadThatDrivesIt)
{
    const auto self = std::this_thread::get_id();
    std::thread::id ran{};
    bool current = false;
    std::thread poster([&] { Queue::main().async([&] {
        ran = std::this_thread::get_id();
        current = Queue::main().isCurrent();
    }); });
    poster.join();
    EXPECT_TRUE(runMainUntil([&] { return ran != std::thread::id{}; }));
    EXPECT_EQ(ran, self);
    EXPECT_TRUE(current);
}

TEST(Group, NotifyRunsOnceAfterTheLastLeave)
{
    Group g;
    Queue q("test.group");
    Counter notified;
    std::atomic<int> work{0};
    for (int i = 0; i < 10; ++i)
        g.async(Queue::global(), [&] { work.fetch_add(1); });
    g.enter();
    int workWhenNotified = -1;
    g.notify(q, [&] {
        workWhenNotified = work.load();
        notified.bump();
    });
    // The manual enter holds the notification back until its leave.
    EXPECT_FALSE(notified.waitFor(1, std::chrono::seconds(0)));
    g.leave();
    ASSERT_TRUE(notified.waitFor(1));
    EXPECT_EQ(workWhenNotified, 10);
    EXPECT_TRUE(g.wait(1s));
}

TEST(Group, NotifyOnAnEmptyGroupRunsAtOnce)
{
    Group g;
    Counter notified;
    g.notify(Queue("test.group.empty"), [&] { notified.bump(); });
    EXPECT_TRUE(notified.waitFor(1));
}

TEST(Timer, IntervalTimerFiresRepeatedlyOnItsQueueUntilCancelled)
{
    Queue q("test.timer");
    Timer timer(q);
    Counter fired;
    std::atomic<bool> offQueue{false};
    timer.setHandler([&] {
        if (!q.isCurrent())
            offQueue = true;
        fired.bump();
    });
    timer.schedule(1ms, 5ms);
    timer.resume();
    ASSERT_TRUE(fired.waitFor(3));
    timer.cancel();
    int afterCancel;
    // A run may already be queued when cancel is called; let the queue settle, then no more.
    q.sync([] {});
    {
        std::lock_guard l(fired.m);
        afterCancel = fired.n;
    }
    Counter later;
    q.asyncAfter(30ms, [&] { later.bump(); });
    ASSERT_TRUE(later.waitFor(1));
    std::lock_guard l(fired.m);
    EXPECT_EQ(fired.n, afterCancel);
    EXPECT_FALSE(offQueue);
}

TEST(Timer, NotResumedTimerNeverFires)
{
    Queue q("test.timer.idle");
    Counter fired;
    {
        Timer timer(q);
        timer.setHandler([&] { fired.bump(); });
        timer.schedule(1ms);
        Counter later;
        q.asyncAfter(20ms, [&] { later.bump(); });
        ASSERT_TRUE(later.waitFor(1));
    }
    std::lock_guard l(fired.m);
    EXPECT_EQ(fired.n, 0);
}
