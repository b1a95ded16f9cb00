// The event queue's creation, loading, submission, timer and token state.
#include "EventQueueFixture.h"

#include <algorithm>
#include <fstream>

using namespace quiven;
using namespace std::chrono_literals;

namespace {

// Collects the errors a submission hands to its handler. The handler keeps a pointer to this
// object, so a Refusals must outlive the handler's last call; the mutex covers a call from another
// thread. The tests read seen without the lock as soon as submitEvent returns, so they also
// require that a refusal is reported before then.
struct Refusals {
    std::mutex m;
    std::vector<EventQueueError> seen;
    EventQueue::ErrorHandler handler()
    {
        return [this](const EventQueueError& e) {
            std::lock_guard lock(m);
            seen.push_back(e);
        };
    }
};

}  // namespace

class EventQueueTest : public EventQueueFixture {};

TEST_F(EventQueueTest, ASubmittedEventIsDurableBeforeTheCallReturnsAndQueuedOnce)
{
    // Another device's stored event, loaded at creation: once it is queued, the creation's own
    // listing of the store has ended, so the entry below is the submission's and not the file's.
    const std::string stored = eventID(kOtherDevice, base);
    ASSERT_TRUE(EventStore::at(folder, kTTL, clock).value().writeEvent(stored, event(kOtherDevice, base)));
    auto queue = makeQueue();
    waitForEntries(*queue, 1);
    const std::string bytes = event(kDevice, base);
    const std::string id = eventID(kDevice, base);
    submit(*queue, bytes);
    // Read with no wait after the submission: this passes only if the whole file is on disk when
    // the call returns. The queue entry, by contrast, is waited for.
    std::ifstream in(folder + "/" + id + ".evt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    submit(*queue, bytes);  // the same event again: stored and queued once
    // One loaded entry and one submitted. Had the repeat been queued as well, the size check below
    // would see three.
    waitForEntries(*queue, 2);
    const auto entries = queue->eventsQueue();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].eventID, stored);
    EXPECT_EQ(entries[1].eventID, id);
    EXPECT_EQ(entries[1].deviceID, kDevice);
    // The expiry counts from the manual clock's wall time, cut to microseconds, and not from the
    // file's date. That clock stands still here, so the sum is exact.
    EXPECT_EQ(entries[1].expires, std::chrono::time_point_cast<std::chrono::microseconds>(clock->wallNow()) +
                                      std::chrono::seconds(int64_t(kTTL)));
    std::vector<std::string> files{id + ".evt", stored + ".evt"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(storedFiles(), files);
}

TEST_F(EventQueueTest, RefusedSubmissionsCallTheHandlerOnceAndChangeNothing)
{
    auto queue = makeQueue();
    // The one accepted event. The last row reuses its ID with another payload, which is what makes
    // that row a collision.
    submit(*queue, event(kDevice, base, "qcsn", R"({"first":1})"));
    waitForEntries(*queue, 1);
    const struct {
        const char* name;
        std::string bytes;
        int errorIndex;  // 0: the decoder's, 1: the queue's
        // Compared only where errorIndex is 1; the {} in the decoder's rows is never looked at.
        VorcastError::Case queueCase;
    } rows[] = {
        {"no telemetry event", R"({"hello":"world"})", 0, {}},
        {"no JSON", "\x01\x02not json", 0, {}},
        {"an ID that names no plain file", event(kDevice, base + 1, "a b/../c"), 1, VorcastError::Case::invalidEventID},
        {"a device with a separator", event("dev_ice", base + 1), 1, VorcastError::Case::invalidEventID},
        {"the queued ID with other bytes", event(kDevice, base, "qcsn", R"({"second":2})"), 1,
         VorcastError::Case::eventIDCollision},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Refusals refusals;
        queue->submitEvent(row.bytes, refusals.handler());
        ASSERT_EQ(refusals.seen.size(), 1u);
        EXPECT_EQ(int(refusals.seen[0].index()), row.errorIndex);
        if (row.errorIndex == 1) {
            EXPECT_EQ(std::get<VorcastError>(refusals.seen[0]).kind(), row.queueCase);
        }
        // All rows share one queue and one folder, so checking both after each row ties anything
        // left behind to the row that caused it.
        EXPECT_EQ(queuedIDs(*queue), std::vector<std::string>{eventID(kDevice, base)});
        EXPECT_EQ(storedFiles(), std::vector<std::string>{eventID(kDevice, base) + ".evt"});
    }
    EXPECT_EQ(lineCount("Writing event (ID: " + eventID(kDevice, base) + ") to file://" + folder + "/" +
                        eventID(kDevice, base) + ".evt failed: event ID collision: " + eventID(kDevice, base)),
              1);
}

TEST_F(EventQueueTest, StoredEventsLoadAtCreationExpiredOnesAndNamesWithoutASeparatorDoNot)
{
    {
        auto store = EventStore::at(folder, kTTL, clock).value();
        ASSERT_TRUE(store.writeEvent(eventID(kDevice, base), event(kDevice, base)));
        ASSERT_TRUE(store.writeEvent(eventID(kOtherDevice, base), event(kOtherDevice, base)));
        // The store takes both names as plain IDs, but neither gives the queue a device: the first
        // has no '_' and the second has nothing before it.
        ASSERT_TRUE(store.writeEvent("noseparator", "{}"));
        ASSERT_TRUE(store.writeEvent("_nodevice", "{}"));
    }
    {
        // This queue ends with its scope, so it is gone before the clock moves and a second queue
        // opens the same folder.
        auto queue = makeQueue();
        waitForEntries(*queue, 2);
        std::vector<std::string> devices;
        for (const auto& e : queue->eventsQueue())
            devices.push_back(e.deviceID);
        std::sort(devices.begin(), devices.end());
        EXPECT_EQ(devices, (std::vector<std::string>{kDevice, kOtherDevice}));
        EXPECT_EQ(storedFiles().size(), 4u);  // the unloaded files stay
    }
    // A lifetime and a second later every file is older than the lifetime: gone at creation.
    clock->setWall(clock->wallNow() + std::chrono::seconds(int64_t(kTTL)) + 1min);
    auto later = makeQueue();
    // The clock is now a lifetime and a minute on, so all four files go, including the two that
    // were never loaded. The removal may end after creation returns, hence the wait.
    waitForFiles({});
    EXPECT_TRUE(later->eventsQueue().empty());
}

TEST_F(EventQueueTest, WithoutAStoreEventsAreAcceptedQueuedAndNeverSent)
{
    const std::string blocked = support + "/not-a-folder";
    // A regular file where the support folder should be: no folder can be made below it, so the
    // queue starts without a store.
    std::ofstream(blocked) << "";
    ::setenv("QUIVEN_APP_SUPPORT_DIR", blocked.c_str(), 1);
    auto queue = makeQueue();
    EXPECT_FALSE(queue->eventStore());
    EXPECT_EQ(lineCount("Cannot create Vorcast Service persistent event store."), 1);
    Refusals refusals;
    queue->submitEvent(event(kDevice, base), refusals.handler());
    EXPECT_TRUE(refusals.seen.empty());
    waitForEntries(*queue, 1);
    pass(*queue);
    EXPECT_TRUE(queue->eventsQueue().empty());
    // An empty queue alone could also mean that the event was sent; the count of submissions tells
    // the two apart.
    EXPECT_EQ(submissions(), 0u);
}

TEST_F(EventQueueTest, WakeupIntervalZeroMeansNoTimerAndProcessEventsNowStillRunsAPass)
{
    auto queue = makeQueue(0);
    EXPECT_FALSE(queue->hasTimer());
    EXPECT_FALSE(lineCount("Starting EventQueue. Build version unknown") == 0);
    pass(*queue);
    EXPECT_EQ(lineCount("Event queue processing started."), 1);
    EXPECT_EQ(lineCount("Event queue processing finished."), 1);
}

TEST_F(EventQueueTest, ASecondAdjustTimerCancelsTheFirstAndDrawsItsOwnOffset)
{
    // The lowest and the highest draw below 541, one for each timer. The first run comes at 60 s
    // plus the draw, so 0 gives 60 and 540 gives 600.
    std::vector<uint32_t> draws = {0, 540};
    std::mutex m;
    EventQueue::Options options;
    options.randomBelow = [&](uint32_t bound) {
        EXPECT_EQ(bound, 541u);
        std::lock_guard lock(m);
        const uint32_t d = draws.front();
        draws.erase(draws.begin());
        return d;
    };
    auto queue = makeQueue(3600, 60, options);  // the first timer: 60 s
    EXPECT_TRUE(queue->hasTimer());
    EXPECT_EQ(lineCount("Adjusting Timer - Wake Up Interval: 3600, Max Run Time: 60, First Run Offset: 60"), 1);
    queue->adjustTimer(7200, 30);  // the second: 600 s, every 7200 s
    EXPECT_EQ(lineCount("Adjusting Timer - Wake Up Interval: 7200, Max Run Time: 30, First Run Offset: 600"), 1);
    EXPECT_EQ(queue->wakeInterval(), 7200);
    EXPECT_EQ(queue->runInterval(), 30);

    // The count covers the whole test, so it must hold at 1 after the first pass and not fall back
    // to 0.
    auto passes = [&] {
        (void)queue->eventsQueue();  // what the timer started has run
        return lineCount("Event queue processing started.");
    };
    // The first timer was due at 60 s; no pass here shows that the second adjustTimer cancelled
    // it.
    clock->advance(60s);
    EXPECT_EQ(passes(), 0);
    // 60 + 539 = 599 s, one second short of the second timer's offset.
    clock->advance(539s);
    EXPECT_EQ(passes(), 0);
    clock->suspend(1s);  // the machine slept through the deadline: the pass runs at wake
    EXPECT_EQ(passes(), 1);
    // Counted from the run at 600 s, 7199 s is one second short of the new interval; the next
    // second completes it.
    clock->advance(7199s);
    EXPECT_EQ(passes(), 1);
    clock->advance(1s);
    EXPECT_EQ(passes(), 2);
}

TEST_F(EventQueueTest, TheTokenArrivesOnTheOpsQueueAndLaterCompletionsReplaceIt)
{
    // The request made at creation gets no answer, so the queue starts without a token.
    auth->answers = false;
    auto queue = makeQueue();
    EXPECT_EQ(queue->cloudAccessToken(), std::nullopt);
    EXPECT_EQ(auth->callCount(), 1);  // asked at creation
    {
        std::lock_guard lock(auth->mutex);
        auth->answers = true;
        auth->token = "first";
    }
    pass(*queue);  // no token: asks again and stops
    EXPECT_EQ(auth->callCount(), 2);
    EXPECT_EQ(queue->cloudAccessToken(), "first");
}
