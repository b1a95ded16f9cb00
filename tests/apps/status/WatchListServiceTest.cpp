// The watch-list service's delay rule and fixed intervals.
#include "apps/status/WatchListService.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quiven {
namespace {

TEST(WatchListRetryDelay, FollowsTheDoublingWithItsJitterAndBounds)
{
    // Expected ends of the drawn delay in seconds: lowest when the jitter source returns its lower
    // bound, highest when it returns its upper one.
    struct Case {
        int64_t pollInterval;
        int failures;
        int64_t lowest, highest;
    };
    // The delay doubles per failure, stops at 900, and spreads by a fifth each way without passing
    // 900. With interval 30, two failures give 120, so 96 to 144; five give 960, cut to 900, so
    // 720 to 900. An interval of 1000 is already past the cap, so a failure leaves exactly 900,
    // while zero or negative failures return the interval uncapped.
    const std::vector<Case> cases = {
        {30, 0, 30, 30},      {30, -1, 30, 30},   {30, 1, 48, 72},     {30, 2, 96, 144},   {30, 3, 192, 288},
        {30, 4, 384, 576},    {30, 5, 720, 900},  {30, 10, 720, 900},  {30, 1000, 720, 900}, {1000, 0, 1000, 1000},
        {1000, 1, 900, 900},  {1000, 7, 900, 900}, {1, 1, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("pollInterval " + std::to_string(c.pollInterval) + ", failures " + std::to_string(c.failures));
        int64_t drawn = 0;
        // The comma expression counts the draw and then yields the lower bound, so this one source
        // serves both the lowest delay and the draw count.
        auto low = std::make_shared<WatchListService>(nullptr, c.pollInterval, 120, nullptr,
                                                      [&](int64_t lo, int64_t) { return ++drawn, lo; });
        auto high = std::make_shared<WatchListService>(nullptr, c.pollInterval, 120, nullptr,
                                                       [](int64_t, int64_t hi) { return hi; });
        EXPECT_EQ(low->retryDelay(c.failures), c.lowest);
        EXPECT_EQ(high->retryDelay(c.failures), c.highest);
        // No jitter is drawn after a success.
        EXPECT_EQ(drawn, c.failures < 1 ? 0 : 1);
        // Without a source argument the service uses its own jitter, which can only be checked
        // against the range, hence the 200 draws.
        auto system = std::make_shared<WatchListService>(nullptr, c.pollInterval, 120);
        for (int i = 0; i < 200; ++i) {
            const int64_t d = system->retryDelay(c.failures);
            ASSERT_GE(d, c.lowest);
            ASSERT_LE(d, c.highest);
        }
    }
}

TEST(WatchListRetryDelay, IntervalsBelowOneBecomeOneSecond)
{
    // Zero and negative values are raised to 1 for both intervals, so neither can become an empty
    // or negative wait.
    for (int64_t given : {0, -1, -3600}) {
        WatchListService service(nullptr, given, given);
        EXPECT_EQ(service.pollInterval(), 1);
        EXPECT_EQ(service.poolStatsInactivityInterval(), 1.0);
    }
    WatchListService service(nullptr, 30, 120);
    EXPECT_EQ(service.poolStatsLog().lid, 201);
    EXPECT_EQ(service.poolStatsLogName().description(), "qvn.log.pool_stats");
}

}  // namespace
}  // namespace quiven
