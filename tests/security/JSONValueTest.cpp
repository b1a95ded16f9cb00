/*
 * Checks a JSON value type whose arrays and objects can hold nulls while the value itself cannot
 * be null. Texts go through decode into values, are compared with values built in code, and go
 * back through encodeText. The cases pin down what equality means for numbers, texts and objects,
 * and that writing loses neither integer digits nor member order.
 */
#include "security/JSONValue.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using quiven::JSONValue;

namespace {

// Decodes text that is expected to be valid. On failure it records the text and returns false as a
// placeholder, so the calling test can go on without reading an empty result.
JSONValue decoded(const char* text)
{
    auto value = JSONValue::decode(std::string_view(text));
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue(false);
}

}  // namespace

TEST(JSONValueTest, CasesOfScalars)
{
    EXPECT_EQ(decoded("true").kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(decoded("1").kind(), JSONValue::Kind::number);
    EXPECT_EQ(decoded("1"), JSONValue(1.0));
    // Integer and floating forms of the same number are equal, but a number never equals a text or
    // a boolean that looks like it.
    EXPECT_EQ(decoded("1.0"), JSONValue(1));
    EXPECT_EQ(decoded("\"1\"").kind(), JSONValue::Kind::string);
    EXPECT_NE(decoded("\"1\""), JSONValue(1));
    EXPECT_NE(decoded("true"), JSONValue(1));
    EXPECT_EQ(decoded("-0.0"), JSONValue(0));
}

TEST(JSONValueTest, NullsInsideContainers)
{
    JSONValue array = decoded("[1, null, \"a\"]");
    ASSERT_TRUE(array.asArray());
    ASSERT_EQ(array.asArray()->size(), 3u);
    // A null element keeps its place as an empty optional, so the indexes of later elements do not
    // shift.
    EXPECT_FALSE((*array.asArray())[1].has_value());
    EXPECT_EQ(array, JSONValue::array({1, std::nullopt, "a"}));
    EXPECT_EQ(array.encodeText().value(), "[1,null,\"a\"]");

    JSONValue object = decoded("{\"a\": null}");
    ASSERT_TRUE(object.asObject());
    // A member set to null is present, which is different from a member that is missing.
    EXPECT_EQ(object.asObject()->count("a"), 1u);
    EXPECT_NE(object, JSONValue(JSONValue::Object{}));
    EXPECT_EQ(object, JSONValue::object({{"a", std::nullopt}}));
    EXPECT_NE(object, JSONValue::object({{"a", 0}}));
    EXPECT_EQ(object.encodeText().value(), "{\"a\":null}");
}

TEST(JSONValueTest, DecodingFailures)
{
    // A bare null is valid JSON but not a value of this type. The other texts are broken JSON, the
    // last one through a byte that is not valid UTF-8.
    for (const char* text : {"null", "", "{", "[1,]", "nul", "\"\xff\""}) {
        auto value = JSONValue::decode(std::string_view(text));
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error().message, "could not decode a valid JSONValue");
    }
    // Nesting has a limit between 500 and 600 levels, so deep input ends in an error.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_FALSE(JSONValue::decode(std::string_view(deep)));
    std::string fine(500, '[');
    fine += std::string(500, ']');
    EXPECT_TRUE(JSONValue::decode(std::string_view(fine)));
}

TEST(JSONValueTest, IntegersKeepTheirExactValue)
{
    // Beyond 2^53 a double cannot tell these apart; the integers stay distinct and exact.
    JSONValue literal(9007199254740993LL);
    // 9007199254740993 is 2^53 + 1; passing through a double would turn it into 9007199254740992.
    EXPECT_EQ(literal.asNumber()->int64Value(), 9007199254740993LL);
    EXPECT_NE(literal, JSONValue(9007199254740992LL));
    EXPECT_NE(literal, JSONValue(9007199254740992.0));
    EXPECT_EQ(JSONValue(9007199254740992LL), JSONValue(9007199254740992.0));

    // Includes the smallest signed and the largest unsigned 64-bit integer, the two ends that one
    // signed or one floating type could not both hold exactly.
    struct Row {
        const char* text;
        const char* written;
    } rows[] = {
        {"9007199254740993", "9007199254740993"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"[12345678901234567]", "[12345678901234567]"},
        {"0.5", "0.5"},
    };
    for (const Row& row : rows) {
        JSONValue value = decoded(row.text);
        EXPECT_EQ(value.encodeText().value(), row.written);
        EXPECT_EQ(decoded(value.encodeText().value().c_str()), value) << row.text;
    }
    EXPECT_EQ(decoded("18446744073709551615").asNumber()->uint64Value(), 18446744073709551615ULL);
    // The largest unsigned value and -1 share the same 64 bits, so comparison has to respect the
    // sign.
    EXPECT_NE(decoded("18446744073709551615"), JSONValue(-1));
    // Converted to a double, 2^64 - 1 rounds up to 2^64, so comparing the two as doubles would
    // wrongly call them equal.
    EXPECT_NE(decoded("18446744073709551615"), JSONValue(18446744073709551616.0));
}

TEST(JSONValueTest, NumberEquality)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN differs even from itself, so a value holding one is not equal to its own copy.
    EXPECT_NE(JSONValue(nan), JSONValue(nan));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_NE(JSONValue(1.5), JSONValue(1));
    // JSON has no notation for NaN or infinity. Encoding fails, also when the number is nested in
    // an array, and does not write null in its place.
    EXPECT_FALSE(JSONValue(nan).encode());
    EXPECT_FALSE(JSONValue::array({std::numeric_limits<double>::infinity()}).encode());
}

TEST(JSONValueTest, TextsCompareByCanonicalEquivalence)
{
    // The same letter as one code point and as a plain e with a combining accent: different bytes,
    // equal texts.
    EXPECT_EQ(JSONValue("caf\u00e9"), JSONValue("cafe\u0301"));
    EXPECT_NE(JSONValue("cafe"), JSONValue("caf\u00e9"));
    // The rule also holds inside nested containers, and for a letter that the JSON text gives as
    // an escape.
    EXPECT_EQ(decoded("{\"k\": [\"\\u00e9\"]}"), JSONValue::object({{"k", JSONValue::array({"e\u0301"})}}));
}

TEST(JSONValueTest, ObjectsRoundTrip)
{
    JSONValue payload = JSONValue::object({{"event", "unlock"}, {"count", 3}, {"ok", true}, {"list", JSONValue::array({1.25, std::nullopt})}});
    auto text = payload.encodeText();
    ASSERT_TRUE(text);
    EXPECT_EQ(decoded(text->c_str()), payload);
    EXPECT_NE(payload, JSONValue::object({{"event", "unlock"}, {"count", 3}, {"ok", true}}));
}

TEST(JSONValueTest, ObjectsKeepTheOrderOfTheirMembers)
{
    const char* text = R"({"zeta":1,"alpha":{"y":true,"b":null,"x":[{"k2":"v","k1":2}]},"mid":"m"})";
    EXPECT_EQ(decoded(text).encodeText().value(), text);
    // Of two members with the same key the first one stays: "b" keeps 1 and its place, and the
    // later 3 is dropped.
    EXPECT_EQ(JSONValue::object({{"b", 1}, {"a", 2}, {"b", 3}}).encodeText().value(), R"({"b":1,"a":2})");
    // The order is kept for writing; it plays no part in equality or lookup.
    EXPECT_EQ(decoded(R"({"b":1,"a":[2]})"), decoded(R"({"a":[2],"b":1})"));
    EXPECT_EQ(decoded(R"({"b":1,"a":2})").asObject()->find("a")->second, JSONValue(2));
}
