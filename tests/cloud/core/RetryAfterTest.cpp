/*
 * Checks how a Retry-After value becomes a wait: whole seconds are taken as they are, a date
 * becomes its distance from the time passed in, and other text gives no value.
 */
#include <gtest/gtest.h>

#include "cloud/core/RetryAfter.h"

using namespace quiven;
using namespace std::chrono_literals;

TEST(RetryAfter, SecondsOrAnHttpDateInAnyOfItsFormsCountedFromNow)
{
    // Sun, 06 Nov 1994 08:49:37 GMT, ten seconds from now.
    const auto now = std::chrono::system_clock::time_point(784111777s) - 10s;
    // With now at 784111767, the date 784111777 gives 10s in all three forms. A past date gives
    // 0s, not a negative wait, and stays distinct from nullopt for unreadable text.
    const struct Row {
        const char* field;
        std::optional<std::chrono::seconds> wait;
    } rows[] = {
        {"120", 120s},
        {" 7 ", 7s},
        {"0", 0s},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 10s},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 10s},
        {"Sun Nov  6 08:49:37 1994", 10s},
        {"Sat, 05 Nov 1994 08:49:37 GMT", 0s},  // already past
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        EXPECT_EQ(retryAfter(row.field, now), row.wait);
    }
    // Without the field there is no wait to report, even for status 429.
    HTTPResponse busy;
    busy.statusCode = 429;
    EXPECT_EQ(retryAfter(busy, now), std::nullopt);
    busy.headers = {{"Content-Type", "application/json"}, {"retry-after", "30"}};
    EXPECT_EQ(retryAfter(busy, now), 30s);
}
