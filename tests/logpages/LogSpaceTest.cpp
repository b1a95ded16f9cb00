/*
 * Checks the space page: which value kinds decode, and that an absent field stays apart from a
 * zero or an empty list.
 */
#include "logpages/LogSpace.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::test;

TEST(LogSpace, DecodingOutcomes)
{
    // A single bad element, even a null, fails the list and with it the page.
    expectDecodeOutcomes<LogSpace>({
        {"{}", true},
        {R"({"free": -5, "lfmax": []})", true},
        {R"({"size": 1.5})", false},
        {R"({"used": "1"})", false},
        {R"({"lfmax": [1, 2.5]})", false},
        {R"({"lfmax": ["1"]})", false},
        {R"({"lfmax": [null]})", false},
        {R"({"lfmax": 1})", false},
    });
}

TEST(LogSpace, ComparesByValue)
{
    auto decode = [](const char* text) { return *json::decode<LogSpace>(text); };
    EXPECT_EQ(decode("{}"), decode("{}"));
    EXPECT_NE(decode(R"({"lfmax": []})"), decode("{}"));
    // Lists compare by order and length, so a repeated element counts.
    EXPECT_NE(decode(R"({"lfmax": [1, 2]})"), decode(R"({"lfmax": [2, 1]})"));
    EXPECT_NE(decode(R"({"lfmax": [1]})"), decode(R"({"lfmax": [1, 1]})"));
    // An unknown key leaves no trace in the decoded value.
    EXPECT_EQ(decode(R"({"size": 4, "other": null})"), decode(R"({"size": 4})"));
    EXPECT_NE(decode(R"({"size": 0})"), decode("{}"));
    EXPECT_EQ(decode(R"({"free": -5})").free, -5);

    expectReencodes<LogSpace>("{}", "{}");
    expectReencodes<LogSpace>(R"({"lfmax": []})", R"({"lfmax":[]})");
}
