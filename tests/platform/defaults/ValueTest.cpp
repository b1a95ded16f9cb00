/*
 * Pins down how a stored value reads as another type and how it survives its JSON form. The
 * readings are lenient and give a fallback where nothing fits, while fromJson refuses malformed
 * input by returning none.
 */
#include "platform/defaults/Value.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

using platform::defaults::Value;

TEST(DefaultsValue, BooleanReadings)
{
    struct Case {
        Value value;
        bool expected;
    };
    // Text counts as true for yes or true in either case and for a number other than zero, with
    // blanks around it ignored. Other text and arrays are false.
    const Case cases[] = {
        {Value(true), true},   {Value(false), false}, {Value("YES"), true},  {Value("yes"), true},
        {Value("true"), true}, {Value("TRUE"), true}, {Value("1"), true},    {Value("2"), true},
        {Value("NO"), false},  {Value("false"), false}, {Value("0"), false}, {Value("abc"), false},
        {Value(""), false},    {Value(" YES "), true}, {Value(0), false},    {Value(5), true},
        {Value(0.0), false},   {Value(0.5), true},    {Value(Value::Array{Value(1)}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.boolReading(), c.expected) << c.value.toJson().dump();
}

TEST(DefaultsValue, IntegerAndTextReadings)
{
    EXPECT_EQ(Value("abc").integerReading(), 0);
    EXPECT_EQ(Value("0").integerReading(), 0);
    // Leading blanks are skipped and parsing stops at the first character that does not fit: "
    // 12abc" gives 12.
    EXPECT_EQ(Value(" 12abc").integerReading(), 12);
    EXPECT_EQ(Value("-5").integerReading(), -5);
    // Twenty digits exceed int64_t, so the reading stops at the maximum instead of wrapping.
    EXPECT_EQ(Value("99999999999999999999").integerReading(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Value(3.9).integerReading(), 3);
    EXPECT_EQ(Value(true).integerReading(), 1);
    EXPECT_EQ(Value(platform::defaults::Data{1, 2}).integerReading(), 0);
    EXPECT_DOUBLE_EQ(Value("2.5x").doubleReading(), 2.5);

    EXPECT_EQ(Value(3).textReading(), "3");
    EXPECT_EQ(Value(1.5).textReading(), "1.5");
    EXPECT_EQ(Value(true).textReading(), "1");
    EXPECT_EQ(Value("Beta").textReading(), "Beta");
    EXPECT_EQ(Value(Value::Dictionary{}).textReading(), std::nullopt);
    EXPECT_EQ(Value(platform::defaults::Date{}).textReading(), std::nullopt);
}

TEST(DefaultsValue, FileFormKeepsEveryKindApart)
{
    using namespace std::chrono;
    const platform::defaults::Date when{microseconds(1712345678123456)};
    // Chosen to be easily confused in JSON: text that looks like a date mark, a dictionary with a
    // "$date" key of its own, 2.0 beside integers, and infinity, which JSON numbers cannot
    // express. -9007199254740993 is one beyond -2^53, so a detour through double would change it.
    const Value values[] = {
        Value("text"),
        Value("{\"$date\": 5}"),
        Value(int64_t{-9007199254740993}),
        Value(2.0),
        Value(std::numeric_limits<double>::infinity()),
        Value(true),
        Value(when),
        Value(platform::defaults::Data{0, 0xff, 0x10}),
        Value(platform::defaults::Data{}),
        Value(Value::Array{Value("a"), Value(Value::Array{})}),
        Value(Value::Dictionary{{"$date", Value("not a date")}}),
        Value(Value::Dictionary{{"dev", Value(Value::Array{Value("F1")})}, {"x", Value(1)}}),
    };
    for (const Value& v : values) {
        // Going through dumped text, not just the JSON tree, also tests how numbers are printed
        // and parsed.
        auto back = Value::fromJson(nlohmann::json::parse(v.toJson().dump()));
        ASSERT_TRUE(back.has_value()) << v.toJson().dump();
        EXPECT_TRUE(*back == v) << v.toJson().dump();
        EXPECT_EQ(back->kind(), v.kind());
    }
    // Null, undecodable data and a date that is text are refused.
    EXPECT_FALSE(Value::fromJson(nullptr));
    EXPECT_FALSE(Value::fromJson({{"$data", "@@@"}}));
    EXPECT_FALSE(Value::fromJson({{"$date", "yesterday"}}));
}
