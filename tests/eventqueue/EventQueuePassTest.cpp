// The processing pass against the mock cloud: the gate, batches, outcomes and what each does to
// the queue and the store.
#include "EventQueueFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ctime>
#include <optional>

using namespace quiven;
using namespace std::chrono_literals;

namespace {

// The star stands for the device, so one injected answer serves whichever device submits.
const char* kEventsRoute = "POST /devices/v2/device/*/events";

// lineCount compares whole messages, so these two must match the queue's log text to the letter.
const std::string kTokenLine = "Event queue's quiven Cloud access token is not ready. Skipping Vorcast processing.";
const std::string kConsentLine = "Event queue's quiven Cloud telemetry consent is missing. Skipping Vorcast processing.";

}  // namespace

class EventQueuePassTest : public EventQueueFixture {
protected:
    // A queue holding `count` events of the device, with its token; their IDs in order.
    std::vector<std::string> fill(EventQueue& queue, const std::string& device, int count, int from = 0)
    {
        // The IDs are worked out here, not read from the queue, and nothing waits for the entries
        // to arrive: callers follow up with waitForEntries. A later fill passes `from` to get new
        // IDs; from 3 with count 3 uses seconds base + 3 to base + 5.
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            submit(queue, event(device, base + from + i));
            ids.push_back(eventID(device, base + from + i));
        }
        return ids;
    }
    // Keeps the order of the IDs. Direct comparisons with the sorted storedFiles() therefore rely
    // on IDs of later seconds sorting later, which holds for those fill returns.
    static std::vector<std::string> files(const std::vector<std::string>& ids)
    {
        std::vector<std::string> out;
        for (const auto& id : ids)
            out.push_back(id + ".evt");
        return out;
    }
};

TEST_F(EventQueuePassTest, TheGateWantsATokenThenTheTelemetryConsent)
{
    // Set before the queue is made, because one of the two calls counted below happens before the
    // pass.
    auth->answers = false;
    auto queue = makeQueue();
    const auto ids = fill(*queue, kDevice, 1);
    waitForEntries(*queue, 1);
    pass(*queue);  // no token: one is asked for, nothing else happens
    EXPECT_EQ(lineCount(kTokenLine), 1);
    EXPECT_EQ(auth->callCount(), 2);
    {
        // The provider can be called from the queue's own thread, so its fields are changed under
        // its mutex.
        std::lock_guard lock(auth->mutex);
        auth->answers = true;
        auth->consents = ConsentsDTO{true, {OptionalConsents::marketing}};
    }
    pass(*queue);  // asks again; this time the provider answers
    // The answer comes too late for the pass that asked for it: that pass still logs the missing
    // token, and the next one is the first to use it.
    EXPECT_EQ(lineCount(kTokenLine), 2);
    pass(*queue);  // marketing only
    EXPECT_EQ(lineCount(kConsentLine), 1);
    {
        std::lock_guard lock(auth->mutex);
        auth->consents = ConsentsDTO{true, {}};
    }
    // This request and the pass after it each reach the gate, which takes the consent line from 1
    // to 3. Emptying the provider's consents changes nothing, as a queue with a token does not ask
    // again.
    queue->processEventsNow();
    pass(*queue);  // the token's refresh is asked for only without a token: still marketing only
    EXPECT_EQ(lineCount(kConsentLine), 3);
    // The start line is logged only beyond the gate, so none may appear in this test.
    EXPECT_EQ(lineCount("Event queue processing started."), 0);
    EXPECT_EQ(queuedIDs(*queue), ids);
    EXPECT_EQ(submissions(), 0u);
}

TEST_F(EventQueuePassTest, RunIntervalZeroOrAnEmptyQueueStartsAndFinishesWithoutTakingAnything)
{
    // The second argument is the run interval. At 0 the pass gets through the gate and logs its
    // start and finish, yet leaves both entries where they were.
    auto idle = makeQueue(0, 0);
    const auto ids = fill(*idle, kDevice, 2);
    waitForEntries(*idle, 2);
    pass(*idle);
    EXPECT_EQ(queuedIDs(*idle), ids);
    EXPECT_EQ(lineCount("Event queue processing started."), 1);
    EXPECT_EQ(lineCount("Event queue processing finished."), 1);
    EXPECT_EQ(submissions(), 0u);
}

TEST_F(EventQueuePassTest, TwentyEntriesOfThreeDevicesGoUpInThreeSubmissionsAndTheirFilesGo)
{
    auto queue = makeQueue();
    const size_t kept = keptEvents();
    for (int i = 0; i < 20; ++i) {
        // The devices take turns, 7 events for the first, 7 for the second and 6 for the third.
        // Three submissions are possible only if the pass groups the whole batch by device;
        // grouping neighbours alone would need 20.
        const char* device = i % 3 == 0 ? kDevice : i % 3 == 1 ? kOtherDevice : kThirdDevice;
        submit(*queue, event(device, base + i));
    }
    waitForEntries(*queue, 20);
    pass(*queue);
    EXPECT_EQ(submissions(), 3u);
    EXPECT_EQ(keptEvents(), kept + 20);
    EXPECT_TRUE(queue->eventsQueue().empty());
    waitForFiles({});
}

TEST_F(EventQueuePassTest, AnEntryWhoseExpiryIsNowIsDeletedNotSent)
{
    auto queue = makeQueue();
    fill(*queue, kDevice, 1);
    waitForEntries(*queue, 1);
    // The expiry counts from the clock's time at submission, not from the event's own time. The
    // manual clock has not moved since then, so advancing by exactly the TTL lands on the boundary
    // itself, and the boundary already counts as expired.
    clock->advance(std::chrono::seconds(int64_t(kTTL)));  // expires == now
    pass(*queue);
    EXPECT_EQ(submissions(), 0u);
    EXPECT_TRUE(queue->eventsQueue().empty());
    waitForFiles({});
}

TEST_F(EventQueuePassTest, ARetryableRejectionOfTheThirdEventPutsExactlyItLast)
{
    auto queue = makeQueue();
    const auto ids = fill(*queue, kDevice, 5);
    waitForEntries(*queue, 5);
    // The first two events are accepted, the third is rejected and the last two are accepted, so
    // only ids[2] goes back to the queue and keeps its file. The verdict is used up by then, and
    // the second pass gets a plain acceptance.
    verdicts({{"fguid", kDevice}, {"after", 2}, {"reject", 1}, {"retryable", true}});
    pass(*queue);
    EXPECT_EQ(queuedIDs(*queue), std::vector<std::string>{ids[2]});
    waitForFiles(files({ids[2]}));
    pass(*queue);  // sent again and accepted
    EXPECT_TRUE(queue->eventsQueue().empty());
    waitForFiles({});
}

TEST_F(EventQueuePassTest, ARejectionForGoodDeletesTheFileWithItsLine)
{
    auto queue = makeQueue();
    const auto ids = fill(*queue, kDevice, 2);
    waitForEntries(*queue, 2);
    // Without "after" the rejection falls on the first event, and the second is accepted. Both
    // leave the queue and lose their files, but only the rejected one gets a log line, which
    // carries the cloud's reason.
    verdicts({{"fguid", kDevice}, {"reject", 1}, {"retryable", false}, {"reason", "stale event"}});
    pass(*queue);
    EXPECT_EQ(lineCount("Vorcast event was rejected by quiven Cloud (Event ID: " + ids[0] + "): stale event"), 1);
    EXPECT_TRUE(queue->eventsQueue().empty());
    waitForFiles({});
}

TEST_F(EventQueuePassTest, EventsTheAnswerLeavesOutStayQueuedAndStored)
{
    auto queue = makeQueue();
    const auto ids = fill(*queue, kDevice, 3);
    waitForEntries(*queue, 3);
    // The answer names the first and third events and is silent about the second. Silence is not
    // acceptance: the event must stay queued with its file, or it would be lost without the cloud
    // having confirmed it.
    verdicts({{"fguid", kDevice}, {"after", 1}, {"omit", 1}});
    pass(*queue);
    EXPECT_EQ(queuedIDs(*queue), std::vector<std::string>{ids[1]});
    waitForFiles(files({ids[1]}));
}

TEST_F(EventQueuePassTest, AnAcceptanceOfAnEventNotSentRemovesNothing)
{
    auto queue = makeQueue();
    const auto ids = fill(*queue, kDevice, 1);
    // A stored event of the same device that is not in this pass's request.
    auto store = *queue->eventStore();
    const std::string bystander = eventID(kDevice, base + 50);
    // Written straight to the store, past the queue, so the queue still counts one entry while the
    // folder holds two files. If the pass deleted files by what the answer names, without checking
    // what it had sent, a file like this one could go.
    ASSERT_TRUE(store.writeEvent(bystander, event(kDevice, base + 50)));
    waitForEntries(*queue, 1);
    verdicts({{"fguid", kDevice}, {"phantom", 1}});
    pass(*queue);
    // Only the start of the line is checked, since the rest of the made-up event's ID is not known
    // here.
    EXPECT_EQ(capture_->contains("quiven Cloud named an event that was not sent (Event ID: " + std::string(kDevice) +
                                 "_"),
              true);
    EXPECT_TRUE(queue->eventsQueue().empty());
    waitForFiles(files({bystander}));
}

TEST_F(EventQueuePassTest, ErrorsAndUndecodableAnswersRetryEveryEntryAndRemoveNoFile)
{
    const std::string unauthorized = R"({"detail":"Token has expired"})";
    const std::string privileges = R"({"detail":"The token lacks the privileges for this device"})";
    // None of these answers gives a verdict on a single event, so all three entries must survive
    // each of them. The refresh column tells the two 401s apart: one about privileges would not be
    // cured by a new token, so only the other asks the provider for one.
    const struct Row {
        const char* name;
        nlohmann::json injected;
        std::string line;  // "" when none
        bool refreshes;
    } rows[] = {
        {"401 about privileges",
         {{"kind", "raw"}, {"status", 401}, {"content_type", "application/json"}, {"body", privileges}},
         "Authentication error transmitting events (Device ID: " + std::string(kDevice) +
             "): The token lacks the privileges for this device",
         false},
        {"401 with another message",
         {{"kind", "raw"}, {"status", 401}, {"content_type", "application/json"}, {"body", unauthorized}},
         "Authentication error transmitting events (Device ID: " + std::string(kDevice) + "): Token has expired", true},
        {"a named device error", {{"kind", "status"}, {"status", 400}, {"error_class", "TooManyEventsSubmittedError"}},
         "Retryable error transmitting events (Device ID: " + std::string(kDevice) +
             "): Too many events submitted in one call.",
         false},
        {"a server failure", {{"kind", "raw"}, {"status", 500}, {"content_type", "application/json"}, {"body", "{}"}}, "",
         false},
        {"an undecodable answer", {{"kind", "raw"}, {"status", 200}, {"content_type", "application/json"}, {"body", "{}"}},
         "", false},
        {"a dropped connection", {{"kind", "drop"}, {"count", 2}}, "", false},  // Qt may send it again once
        // Cut off at the reply bound, however long the answer would run.
        {"an endless answer", {{"kind", "endless"}, {"content_type", "application/json"}}, "", false},
    };
    auto queue = makeQueue();
    const auto ids = fill(*queue, kDevice, 3);
    waitForEntries(*queue, 3);
    pass(*queue);  // the first pass sends them
    waitForFiles({});
    // Each row moves on by three seconds: the first uses 3 to 5, the seventh 21 to 23. Reused
    // seconds would give IDs the mock has already kept.
    int from = 3;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from three fresh events, the first pass's being gone.
        const auto mine = fill(*queue, kDevice, 3, from);
        from += 3;
        waitForEntries(*queue, 3);
        nlohmann::json spec = row.injected;
        spec["route"] = kEventsRoute;
        inject(spec);
        // Both counters are read just before the pass, so calls and submissions of earlier rows do
        // not blur the differences checked below.
        const int asked = auth->callCount();
        const size_t before = submissions();
        pass(*queue);
        // At least one, not exactly one, because of the dropped connection, which may be sent
        // twice within a pass.
        EXPECT_GE(submissions(), before + 1);
        EXPECT_EQ(auth->callCount(), asked + (row.refreshes ? 1 : 0));
        if (!row.line.empty()) {
            // Counted over the whole test, so no two rows may expect the same line.
            EXPECT_EQ(lineCount(row.line), 1);
        }
        EXPECT_EQ(queuedIDs(*queue), mine);
        // Checked at once, without waiting: waiting for a match could hide a removal still under
        // way, but here the files should never have been touched.
        EXPECT_EQ(storedFiles(), files(mine));
        // The drop is injected twice and may have been met only once. Left in place, the remainder
        // would spoil the pass that is meant to succeed.
        mock().control({{"op", "inject"}, {"clear", true}});
        pass(*queue);  // then they go up
        EXPECT_TRUE(queue->eventsQueue().empty());
        waitForFiles({});
    }
}

TEST_F(EventQueuePassTest, APassDoesNotHoldTheOpsQueueAndLateSubmissionsJoinAfterItsRetries)
{
    auto queue = makeQueue();
    const auto ids = fill(*queue, kDevice, 2);
    waitForEntries(*queue, 2);
    verdicts({{"fguid", kDevice}, {"reject", 1}, {"retryable", true}});
    // The mock keeps the answer back until "release", which holds the pass open in the middle of
    // its upload.
    inject({{"route", kEventsRoute}, {"kind", "hold"}});
    // Not pass(), which waits for the end and would sit out its full 30 s while the answer is
    // held.
    queue->processEventsNow();
    EXPECT_TRUE(waitUntil([&] { return submissions() == 1; }));
    // The upload is in flight: the ops queue still answers and takes a submission.
    submit(*queue, event(kDevice, base + 10));
    // Empty although an event was just submitted: the two entries being sent are out of the queue,
    // and the late one is kept apart until the pass ends.
    EXPECT_TRUE(queue->eventsQueue().empty());
    EXPECT_TRUE(queue->eventProcessorIsRunning());
    control({{"op", "release"}});
    EXPECT_TRUE(waitUntil([&] { return !queue->eventProcessorIsRunning(); }));
    // The retry of ids[0] goes in ahead of the late event, and ids[1] was accepted. The late event
    // was not sent by this pass.
    EXPECT_EQ(queuedIDs(*queue), (std::vector<std::string>{ids[0], eventID(kDevice, base + 10)}));
}

TEST_F(EventQueuePassTest, ACrashBetweenAnswerAndRemovalSendsEveryEventAgainAndTheCloudKeepsEachOnce)
{
    const size_t kept = keptEvents();
    const size_t dupes = duplicates(kDevice);
    std::vector<std::string> ids;
    {
        EventQueue::Options crashing;
        // Refusing every removal leaves things as a crash right after the answer would: the cloud
        // has the events and the store still has their files.
        crashing.mayRemoveSent = [](const std::string&) { return false; };
        auto queue = makeQueue(0, 3600, crashing);
        ids = fill(*queue, kDevice, 3);
        waitForEntries(*queue, 3);
        pass(*queue);
        EXPECT_EQ(keptEvents(), kept + 3);
        EXPECT_EQ(storedFiles(), files(ids));
    }
    auto restarted = makeQueue();
    // Nothing is submitted to this queue; its three entries come from the files left behind.
    waitForEntries(*restarted, 3);
    pass(*restarted);
    EXPECT_EQ(keptEvents(), kept + 3);
    // The IDs are unchanged, so the mock recognises all three: its kept count stays put and its
    // duplicate count rises by 3.
    EXPECT_EQ(duplicates(kDevice), dupes + 3);
    waitForFiles({});
}

TEST_F(EventQueuePassTest, AFileThatCannotBeReadOrHoldsNoEventIsSetAsideOnceAndTheQueueGoesOn)
{
    const std::string bad = std::string(kDevice) + "_damaged";
    const std::string unreadable = std::string(kDevice) + "_unreadable";
    // The folder and both files have to exist before makeQueue, so that the queue finds them when
    // it loads the store.
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + bad + ".evt") << "{\"not\": \"an event\"";
    std::ofstream(folder + "/" + unreadable + ".evt") << "{}";
    auto queue = makeQueue();
    const auto good = fill(*queue, kDevice, 2);
    // Two loaded and two submitted. The damaged file counts as well, since its content is looked
    // at only when a pass comes to send it.
    waitForEntries(*queue, 4);
    // Listed as an event, then no longer readable as a file (reading it fails with EISDIR).
    std::filesystem::remove(folder + "/" + unreadable + ".evt");
    std::filesystem::create_directory(folder + "/" + unreadable + ".evt");
    pass(*queue);
    EXPECT_TRUE(queue->eventsQueue().empty());
    // storedFiles() skips directories, so this would pass even with the unreadable entry still in
    // place; the checks on that path below cover it.
    waitForFiles({});
    const std::string kept = queue->eventStore()->setAsideFolder() + "/" + bad + ".evt";
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"not\": \"an event\"") << "kept for diagnosis";
    const std::string setAside =
        "Event (ID: " + bad + ") cannot be read; its file is kept at " + EventStore::fileURL(kept) + ".";
    EXPECT_EQ(lineCount(setAside), 1);
    // The entry is moved as it is, directory and all, rather than dropped.
    EXPECT_TRUE(std::filesystem::is_directory(queue->eventStore()->setAsideFolder() + "/" + unreadable + ".evt"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + unreadable + ".evt"));

    // A queue over the same store later finds nothing of them.
    queue.reset();
    auto again = makeQueue();
    const auto more = fill(*again, kDevice, 1, 2);
    // One entry, the new one: files set aside are not loaded again. The line count below likewise
    // stays at 1, so they are not reported a second time either.
    waitForEntries(*again, 1);
    pass(*again);
    EXPECT_TRUE(again->eventsQueue().empty());
    EXPECT_EQ(lineCount(setAside), 1);
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(EventQueuePassTest, ABusyAnswerHoldsPassesBackAsItsRetryAfterAsksWithinTheCap)
{
    // Five minutes past the clock's time when the row begins.
    const auto inFiveMinutes = [&] {
        // Taken from the manual clock, because the queue measures the date in the header against
        // that clock and not against real time. An HTTP date has whole seconds only, so it may
        // fall slightly short of 300 s; the row still expects 300 in the log line.
        const std::time_t at = std::chrono::system_clock::to_time_t(clock->wallNow() + 300s);
        std::tm utc{};
        ::gmtime_r(&at, &utc);
        char text[64];
        // The day and month names follow the C library's locale, and the header needs the English
        // ones.
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return std::string(text);
    };
    const struct Row {
        const char* name;
        std::optional<std::string> retryAfter;
        std::chrono::seconds wait;
        // The order of the rows matters. The third leaves its events unsent, so the fourth meets a
        // second busy answer in a row and its wait doubles. The accepted pass that ends the second
        // row makes the third count as a first time again.
        bool sentAfter;  // false: the next row answers busy again, a second time in a row
    } rows[] = {
        {"seconds", "120", 120s, true},
        {"an HTTP date", "in five minutes", 300s, true},
        {"none, the first time", std::nullopt, EventQueue::kFirstBackOff, false},
        {"none, the second time in a row", std::nullopt, 2 * EventQueue::kFirstBackOff, true},
        {"more than the cap", "86400", EventQueue::kMaxBackOff, true},
    };
    auto queue = makeQueue();
    int from = 0;
    std::vector<std::string> mine;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Still filled after a row that did not send; the same two events then go into the next
        // busy answer.
        if (mine.empty()) {
            mine = fill(*queue, kDevice, 2, from);
            from += 2;
            waitForEntries(*queue, 2);
        }
        nlohmann::json spec = {{"route", kEventsRoute}, {"kind", "raw"}, {"status", 429},
                               {"content_type", "application/json"}, {"body", R"({"detail": "Too many requests"})"}};
        if (row.retryAfter)
            spec["headers"] = {{"Retry-After", *row.retryAfter == "in five minutes" ? inFiveMinutes() : *row.retryAfter}};
        inject(spec);
        const size_t before = submissions();
        const std::string waits =
            "quiven Cloud is busy (429). Event queue processing waits " + std::to_string(row.wait.count()) + " s.";
        // Two rows can expect the same text when their waits are equal, so the count is compared
        // with the one before the pass.
        const int logged = lineCount(waits);
        pass(*queue);
        EXPECT_EQ(submissions(), before + 1);
        EXPECT_EQ(queuedIDs(*queue), mine);
        EXPECT_EQ(lineCount(waits), logged + 1);
        // Nothing goes up before the wait is over, however often a pass is asked for.
        clock->advance(row.wait - 1s);
        // One second before the end the gate must still hold; the next second brings the clock
        // exactly to the end, where it must open.
        pass(*queue);
        EXPECT_EQ(submissions(), before + 1);
        EXPECT_EQ(queuedIDs(*queue), mine);
        clock->advance(1s);
        if (!row.sentAfter)
            continue;
        pass(*queue);
        // Reaching the end of a wait also starts a pass by itself. Whichever pass is first takes
        // both events in one submission and the other finds nothing to send, so the count is the
        // same either way.
        EXPECT_EQ(submissions(), before + 2);
        EXPECT_TRUE(queue->eventsQueue().empty());
        waitForFiles({});
        mine.clear();
    }
}

// The wait a busy answer asks for is kept beside the store: a queue started again (the program
// restarted) still waits what is left of it, and the wait's end starts a pass by itself, with no
// request for one and no wake of the hourly timer.
TEST_F(EventQueuePassTest, ABusyWaitOutlivesARestartAndItsEndStartsAPass)
{
    namespace fs = std::filesystem;
    auto queue = makeQueue();
    const auto mine = fill(*queue, kDevice, 2);
    waitForEntries(*queue, 2);
    inject({{"route", kEventsRoute}, {"kind", "raw"}, {"status", 429}, {"content_type", "application/json"},
            {"body", R"({"detail": "Too many requests"})"}, {"headers", {{"Retry-After", "120"}}}});
    const size_t before = submissions();
    pass(*queue);
    EXPECT_EQ(submissions(), before + 1);
    // Beside the store folder and not in it, so it is never listed as an event file.
    const fs::path kept = fs::path(folder).parent_path() / EventQueue::busyUntilName;
    ASSERT_TRUE(fs::exists(kept));
    std::ifstream in(kept);
    // The text is kept as it stands because the restarted queue quotes it word for word in its log
    // line.
    const std::string until((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    queue.reset();
    // These 30 s go by with no queue alive. Of the 120 s asked for, 90 are left, so the wait must
    // be stored as a point in time: a stored length would start again at 120.
    clock->advance(30s);
    queue = makeQueue();
    waitForEntries(*queue, 2);
    ASSERT_TRUE(waitUntil([&] {
        return lineCount("quiven Cloud asked to wait until " + until + ". Event queue processing waits 90 s.") == 1;
    }));
    pass(*queue);
    EXPECT_EQ(submissions(), before + 1) << "a restarted queue sent before the wait was over";
    auto queued = queuedIDs(*queue);  // in the folder's order, after a restart
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, mine);

    // 30 + 89 = 119 s since the busy answer, so passes are still held back.
    clock->advance(89s);
    pass(*queue);
    EXPECT_EQ(submissions(), before + 1);
    clock->advance(1s);
    // No pass is requested here. The last second alone has to set off the submission, which is why
    // the test polls instead of calling pass().
    ASSERT_TRUE(waitUntil([&] { return submissions() == before + 2; })) << "the wait's end started no pass";
    ASSERT_TRUE(waitUntil([&] { return queue->eventsQueue().empty(); }));
    waitForFiles({});
    // Polled, because the file may go a little after the submission is seen. Were it to stay, a
    // later start would read a wait that is already over.
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(kept); })) << "an answer that is not busy ends the kept wait";
}

// A 503 that names its wait holds passes back as a 429 does; one that names none is an outage,
// and the next pass sends again.
TEST_F(EventQueuePassTest, AnUnavailableAnswerWithRetryAfterWaitsAsABusyOne)
{
    auto queue = makeQueue();
    const auto mine = fill(*queue, kDevice, 2);
    waitForEntries(*queue, 2);
    inject({{"route", kEventsRoute}, {"kind", "raw"}, {"status", 503}, {"content_type", "application/json"},
            {"body", R"({"detail": "Service unavailable"})"}, {"headers", {{"Retry-After", "90"}}}});
    const size_t before = submissions();
    pass(*queue);
    EXPECT_EQ(submissions(), before + 1);
    EXPECT_EQ(lineCount("quiven Cloud is busy (503). Event queue processing waits 90 s."), 1);
    // The clock has not moved since the answer, so this pass must stop at the gate.
    pass(*queue);
    EXPECT_EQ(submissions(), before + 1);
    EXPECT_EQ(queuedIDs(*queue), mine);
    clock->advance(90s);
    ASSERT_TRUE(waitUntil([&] { return submissions() == before + 2; })) << "the wait's end started no pass";
    ASSERT_TRUE(waitUntil([&] { return queue->eventsQueue().empty(); }));
    waitForFiles({});

    const auto more = fill(*queue, kDevice, 1, 2);
    waitForEntries(*queue, 1);
    // The same answer without the header. The earlier injection was used up by one submission, and
    // this one will be too.
    inject({{"route", kEventsRoute}, {"kind", "raw"}, {"status", 503}, {"content_type", "application/json"},
            {"body", R"({"detail": "Service unavailable"})"}});
    pass(*queue);
    EXPECT_EQ(submissions(), before + 3);
    // 60 s is the wait this line would name if the queue fell back on its own first back-off, as
    // it does for a 429 without a header.
    EXPECT_EQ(lineCount("quiven Cloud is busy (503). Event queue processing waits 60 s."), 0)
        << "a 503 without a wait held passes back";
    pass(*queue);
    // Sent again with the clock standing still, which shows that no wait was set. The four
    // submissions are the busy one, the one at the wait's end, the outage and this one.
    EXPECT_EQ(submissions(), before + 4);
}
