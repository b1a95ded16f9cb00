/*
 * Drives a schedule of update checks with a manual clock and compares when the check callback ran,
 * and the last-check time kept in the preferences, with exact expected times. The fixture's
 * callback records the wall time and reports completion at once, while the final test swaps in one
 * that holds completion back. Time moves only when a test moves the clock, and what falls due runs
 * on the main queue, so that queue must be run before results are read. The stored time outlives a
 * schedule, so it is cleared around each test.
 */
#include "apps/status/UpdateCheckSchedule.h"

#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/TimeSource.h"
#include "support/TemporaryDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace quiven;
using namespace std::chrono_literals;
using quiven::status::UpdateCheckSchedule;
using Date = UpdateCheckSchedule::Date;

namespace {

// A whole second, so the only fractions in the rounding cases come from their own offsets.
const Date kStart{std::chrono::seconds(1'800'000'000)};

class UpdateSchedule : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useTemporaryDefaults("qv-status-update");
        Preferences::quivenLastUpdateCheck().setWrappedValue(std::nullopt);
        clock = std::make_shared<platform::dispatch::ManualTimeSource>(kStart);
        schedule = std::make_unique<UpdateCheckSchedule>(
            [this](std::function<void()> finished) {
                checks.push_back(clock->wallNow());
                finished();
            },
            clock);
    }
    void TearDown() override
    {
        // The schedule goes first because its callback captures this fixture. Draining before the
        // reset keeps a store still queued from leaking into the next test.
        schedule.reset();
        platform::dispatch::drainMain();
        Preferences::quivenLastUpdateCheck().setWrappedValue(std::nullopt);
    }
    // Moves the clocks on and runs what fell due on the main queue.
    void advance(std::chrono::nanoseconds by)
    {
        clock->advance(by);
        platform::dispatch::drainMain();
    }
    static std::optional<Date> lastCheck() { return Preferences::quivenLastUpdateCheck().wrappedValue(); }

    std::shared_ptr<platform::dispatch::ManualTimeSource> clock;
    std::unique_ptr<UpdateCheckSchedule> schedule;
    std::vector<Date> checks;
};

}  // namespace

TEST(UpdateScheduleDeadline, ADayAfterTheLastCheckOrAMinuteFromNow)
{
    const Date now = kStart;
    struct Case {
        const char* name;
        std::optional<Date> last;
        Date expected;
    };
    // The deadline is the last check plus 24 h if that lies ahead, otherwise now plus 60 s. A
    // check 25 h ago gives now - 1 h, hence a minute from now. With 500 ms added to two hours ago
    // the sum is now + 79200.5 s, which rounds to 79201 s; with 499 ms it falls to 79200 s.
    const Case cases[] = {
        {"no check yet", std::nullopt, now + 60s},
        {"two hours ago", now - 2h, now + 22h},
        {"25 hours ago", now - 25h, now + 60s},
        {"exactly a day ago", now - 24h, now + 60s},
        {"ahead of now (clock set back)", now + 1h, now + 1h + 86400s},
        {"half a second rounds away from zero", now - 2h + 500ms, now + 22h + 1s},
        {"less than half rounds down", now - 2h + 499ms, now + 22h},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheckSchedule::firstDeadline(now, c.last), c.expected) << c.name;
}

TEST_F(UpdateSchedule, WithoutAStoredCheckItChecksSoonThenAfterAMinuteThenDaily)
{
    schedule->checkForUpdatesSoon();
    schedule->scheduleUpdateTimer(true, std::nullopt);
    EXPECT_TRUE(schedule->hasTimer());
    advance(4999ms);
    EXPECT_TRUE(checks.empty());
    advance(1ms);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(lastCheck(), kStart + 5s);
    // 5 s + 55 s reaches the timer's own deadline of 60 s: the soon check stored a newer time but
    // did not push the timer back.
    advance(55s);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[1], kStart + 60s);
    EXPECT_EQ(lastCheck(), kStart + 60s);
    advance(86399s);
    EXPECT_EQ(checks.size(), 2u);
    advance(1s);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(lastCheck(), kStart + 60s + 86400s);
}

TEST_F(UpdateSchedule, AStoredCheckTwoHoursAgoFirstFiresTwentyTwoHoursLater)
{
    schedule->scheduleUpdateTimer(true, kStart - 2h);
    advance(22h - 1s);
    EXPECT_TRUE(checks.empty());
    advance(1s);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0], kStart + 22h);
}

TEST_F(UpdateSchedule, ASleepPastTheDeadlineGivesOneCheckAtWake)
{
    schedule->scheduleUpdateTimer(true, kStart - 2h);
    // The machine sleeps through three daily deadlines: the wall clock moves, monotonic time not.
    clock->suspend(3 * 86400s);
    platform::dispatch::drainMain();
    // Missed deadlines at 22 h, 46 h and 70 h must collapse into one check; the drain that follows
    // would expose a second one.
    ASSERT_TRUE(platform::dispatch::runMainUntil([&] { return !checks.empty(); }, 10s));
    platform::dispatch::drainMain();
    EXPECT_EQ(checks.size(), 1u);
    EXPECT_EQ(lastCheck(), kStart + 3 * 86400s);
}

TEST_F(UpdateSchedule, DisabledChecksKeepOnlyTheSoonChecks)
{
    schedule->scheduleUpdateTimer(false, std::nullopt);
    EXPECT_FALSE(schedule->hasTimer());
    // Every request gives its own check, also within the same 5 s.
    schedule->checkForUpdatesSoon();
    advance(2s);
    schedule->checkForUpdatesSoon();
    advance(3s);
    // The requests were made at 0 s and 2 s, so their checks fall at 5 s and 7 s.
    EXPECT_EQ(checks.size(), 1u);
    advance(2s);
    EXPECT_EQ(checks.size(), 2u);
    advance(2 * 86400s);
    EXPECT_EQ(checks.size(), 2u);
}

TEST_F(UpdateSchedule, TogglingTheSettingCreatesKeepsAndCancelsTheTimer)
{
    schedule->scheduleUpdateTimer(false, std::nullopt);
    EXPECT_FALSE(schedule->hasTimer());
    schedule->scheduleUpdateTimer(true, kStart - 2h);
    EXPECT_TRUE(schedule->hasTimer());
    // Enabled again with another last check: the running timer keeps its first deadline.
    schedule->scheduleUpdateTimer(true, std::nullopt);
    // Had the second call replaced the timer, its missing last check would have made it fire here,
    // at 60 s.
    advance(60s);
    EXPECT_TRUE(checks.empty());
    advance(22h - 60s);
    EXPECT_EQ(checks.size(), 1u);
    schedule->scheduleUpdateTimer(false, lastCheck());
    EXPECT_FALSE(schedule->hasTimer());
    // A timer left running would fire at 46 h, inside these two days.
    advance(2 * 86400s);
    EXPECT_EQ(checks.size(), 1u);
}

TEST_F(UpdateSchedule, ShutdownCancelsEveryPendingCheck)
{
    schedule->checkForUpdatesSoon();
    schedule->scheduleUpdateTimer(true, std::nullopt);
    schedule->cancel();
    EXPECT_FALSE(schedule->hasTimer());
    advance(2 * 86400s);
    EXPECT_TRUE(checks.empty());
    EXPECT_EQ(lastCheck(), std::nullopt);
}

TEST_F(UpdateSchedule, ACheckFinishingOffTheMainQueueStoresItsTimeOnTheMainQueue)
{
    std::function<void()> pending;
    schedule = std::make_unique<UpdateCheckSchedule>([&](std::function<void()> finished) { pending = finished; }, clock);
    schedule->runUpdateCheck();
    ASSERT_TRUE(pending);
    EXPECT_EQ(lastCheck(), std::nullopt);
    // Separates start from completion, so the stored time shows which of the two is recorded.
    clock->advance(3s);
    platform::dispatch::Queue::global().async(pending);
    ASSERT_TRUE(platform::dispatch::runMainUntil([] { return lastCheck().has_value(); }, 10s));
    EXPECT_EQ(lastCheck(), kStart + 3s);
}
