#include "platform/combine/CurrentValueSubject.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

using namespace platform::combine;
using platform::dispatch::Queue;
using namespace std::chrono_literals;

namespace {

template <class T>
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<T> values;
    std::vector<bool> onQueue;
    void put(const T& v, bool queueCurrent = false)
    {
        std::lock_guard l(m);
        values.push_back(v);
        onQueue.push_back(queueCurrent);
        cv.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock l(m);
        return cv.wait_for(l, 10s, [&] { return values.size() >= n; });
    }
    std::vector<T> snapshot()
    {
        std::lock_guard l(m);
        return values;
    }
};

}  // namespace

TEST(PassthroughSubject, DeliversOnTargetQueueInOrder)
{
    PassthroughSubject<int> subject;
    Queue q("test.combine.target");
    Inbox<int> inbox;
    auto token = subject.sink(q, [&](const int& v) { inbox.put(v, q.isCurrent()); });
    std::thread sender([&] {
        for (int i = 0; i < 100; ++i)
            subject.send(i);
    });
    sender.join();
    ASSERT_TRUE(inbox.waitFor(100));
    std::lock_guard l(inbox.m);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(inbox.values[i], i);
        EXPECT_TRUE(inbox.onQueue[i]);
    }
}

TEST(PassthroughSubject, ImmediateSinkRunsOnSendingThreadAndKeepsNoValue)
{
    PassthroughSubject<std::string> subject;
    subject.send("before");
    std::thread::id seenOn;
    std::vector<std::string> seen;
    auto token = subject.sink([&](const std::string& v) {
        seen.push_back(v);
        seenOn = std::this_thread::get_id();
    });
    std::thread([&] { subject.send("after"); }).join();
    EXPECT_EQ(seen, std::vector<std::string>{"after"});
    EXPECT_NE(seenOn, std::this_thread::get_id());
}

TEST(AnyCancellable, CancelStopsDeliveryAlsoOfQueuedValues)
{
    PassthroughSubject<int> subject;
    Queue q("test.combine.cancel");
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<int> delivered{0};
    // The queue is held up by a block waiting on the gate, so the values sent below are queued.
    q.async([&] { std::lock_guard g(gate); });
    AnyCancellable token = subject.sink(q, [&](const int&) { ++delivered; });
    for (int i = 0; i < 10; ++i)
        subject.send(i);
    token.cancel();
    hold.unlock();
    q.sync([] {});
    EXPECT_EQ(delivered.load(), 0);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(AnyCancellable, DestroyingEndsSubscriptionAndCancelInsideHandlerIsSafe)
{
    PassthroughSubject<int> subject;
    int count = 0;
    {
        auto token = subject.sink([&](const int&) { ++count; });
        subject.send(1);
    }
    subject.send(2);
    EXPECT_EQ(count, 1);

    AnyCancellable self;
    int selfCount = 0;
    self = subject.sink([&](const int&) {
        ++selfCount;
        self.cancel();
    });
    subject.send(3);
    subject.send(4);
    EXPECT_EQ(selfCount, 1);

    std::vector<AnyCancellable> bag;
    subject.sink([&](const int&) { ++count; }).store(bag);
    subject.send(5);
    bag.clear();
    subject.send(6);
    EXPECT_EQ(count, 2);
}

TEST(AnyCancellable, CancelWaitsForADeliveryRunningOnAnotherThread)
{
    PassthroughSubject<int> subject;
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    std::atomic<bool> finished{false};
    auto token = subject.sink([&](const int&) {
        std::unique_lock l(m);
        entered = true;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
        finished = true;
    });
    std::thread sender([&] { subject.send(1); });
    {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return entered; }));
    }
    std::thread releaser([&] {
        std::lock_guard l(m);
        release = true;
        cv.notify_all();
    });
    token.cancel();
    EXPECT_TRUE(finished.load());
    sender.join();
    releaser.join();
}

TEST(CurrentValueSubject, NewSubscriberGetsCurrentValueFirst)
{
    CurrentValueSubject<int> subject(7);
    subject.send(8);
    std::vector<int> seen;
    auto token = subject.sink([&](const int& v) { seen.push_back(v); });
    subject.send(9);
    EXPECT_EQ(seen, (std::vector<int>{8, 9}));
    EXPECT_EQ(subject.value(), 9);

    Queue q("test.combine.current");
    Inbox<int> inbox;
    auto queued = subject.eraseToAnyPublisher().sink(q, [&](const int& v) { inbox.put(v, q.isCurrent()); });
    subject.send(10);
    ASSERT_TRUE(inbox.waitFor(2));
    EXPECT_EQ(inbox.snapshot(), (std::vector<int>{9, 10}));
}

TEST(Published, AssignmentStoresThenPublishes)
{
    Published<std::string> name("a");
    std::vector<std::string> seen;
    std::vector<std::string> readInside;
    auto token = name.publisher().sink([&](const std::string& v) {
        seen.push_back(v);
        readInside.push_back(name.get());
    });
    name = "b";
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(readInside, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(std::string(name), "b");
}
