/*
 * Pins the text form of instants in both directions and in the JSON strategies. Parsing is checked
 * against instants built independently from calendar fields, and refusals are checked as an empty
 * result. The writing test feeds its output back through the parser, so a fault in either
 * direction shows up there. The JSON test expects a decoding error with a kind rather than an
 * empty value.
 */
#include "security/Rfc3339.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quiven;
using namespace std::chrono;

namespace {

// Adds the clock fields as plain durations to the day's distance from the epoch. Nothing is range
// checked here, so an hour of 24 would silently become the next day.
Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0)
{
    return Date(sys_days(year(y) / mo / d).time_since_epoch() + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms));
}

}  // namespace

TEST(Rfc3339Test, ReadsWithAndWithoutFractionsAndOffsets)
{
    // An offset is subtracted to reach UTC: 14:00+02:00 is 12:00, and 10:30-01:30 is also 12:00.
    // In the last row 00:30+01:00 falls back across midnight to 23:30 on 29 February.
    struct Row {
        const char* text;
        Date expected;
    } rows[] = {
        {"2024-03-01T12:00:00.123Z", utc(2024, 3, 1, 12, 0, 0, 123)},
        {"2024-03-01T12:00:00Z", utc(2024, 3, 1, 12, 0, 0)},
        {"2024-03-01T14:00:00+02:00", utc(2024, 3, 1, 12, 0, 0)},
        {"2024-03-01T10:30:00.5-01:30", utc(2024, 3, 1, 12, 0, 0, 500)},
        {"2024-02-29T23:59:59.999999Z", utc(2024, 2, 29, 23, 59, 59) + microseconds(999999)},
        {"2024-03-01t12:00:00z", utc(2024, 3, 1, 12, 0, 0)},
        {"1970-01-01T00:00:00.000Z", Date()},
        {"2024-03-01T00:30:00+01:00", utc(2024, 2, 29, 23, 30, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto date = fromRfc3339(row.text);
        ASSERT_TRUE(date);
        EXPECT_EQ(*date, row.expected);
    }
}

TEST(Rfc3339Test, RefusesWhatIsNotADateTime)
{
    for (const char* text : {"2024-03-01", "", "2024-03-01T12:00:00", "2024-03-01T12:00:00.Z", "2024-13-01T12:00:00Z",
                             "2023-02-29T12:00:00Z", "2024-03-01T24:00:00Z", "2024-03-01T12:60:00Z",
                             "2024-03-01T12:00:00+0200", "2024-03-01T12:00:00Z ", " 2024-03-01T12:00:00Z",
                             "2024-3-01T12:00:00Z", "2024-03-01 12:00:00Z", "2024-03-01T12:00:00+24:00",
                             "-024-03-01T12:00:00Z"})
        EXPECT_FALSE(fromRfc3339(text)) << text;
}

TEST(Rfc3339Test, WritesUtcWithMilliseconds)
{
    EXPECT_EQ(toRfc3339(*fromRfc3339("2024-03-01T14:00:00+02:00")), "2024-03-01T12:00:00.000Z");
    // Digits below a millisecond are cut, not rounded: 123 ms plus 999 µs still prints .123.
    EXPECT_EQ(toRfc3339(utc(2024, 3, 1, 12, 0, 0, 123) + microseconds(999)), "2024-03-01T12:00:00.123Z");
    // A signed 64-bit count of nanoseconds from 1970 ends in April 2262, so the last three years
    // would break if a step went through one.
    for (int y : {1000, 1969, 2262, 2263, 9999}) {
        std::string text = toRfc3339(utc(y, 12, 31, 23, 59, 59, 999));
        EXPECT_EQ(text.size(), 24u) << text;
        EXPECT_EQ(text.back(), 'Z');
        EXPECT_EQ(fromRfc3339(text), utc(y, 12, 31, 23, 59, 59, 999)) << text;
    }
    // One millisecond before the epoch must round down to the previous day instead of toward zero.
    EXPECT_EQ(toRfc3339(Date() - milliseconds(1)), "1969-12-31T23:59:59.999Z");
}

TEST(Rfc3339Test, JsonStrategies)
{
    auto date = decodeRfc3339(nlohmann::json("2024-03-01T12:00:00.123Z"));
    ASSERT_TRUE(date);
    EXPECT_EQ(encodeRfc3339(*date), nlohmann::json("2024-03-01T12:00:00.123Z"));

    auto invalid = decodeRfc3339(nlohmann::json("2024-03-01"));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, DateDecodingError::Kind::dataCorrupted);
    EXPECT_EQ(invalid.error().debugDescription, "Invalid date: 2024-03-01");

    // The number is the same noon as Unix seconds, yet it is refused for its type.
    auto number = decodeRfc3339(nlohmann::json(1709294400));
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error().kind, DateDecodingError::Kind::typeMismatch);
}
