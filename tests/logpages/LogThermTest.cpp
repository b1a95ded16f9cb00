/*
 * Checks the thermal page, which holds three fans and a thermal member: known keys are held to
 * strict kinds and ranges, and only what was sent is encoded again.
 */
#include "logpages/LogTherm.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::test;

TEST(LogTherm, DecodingOutcomes)
{
    // fs_tmp is signed and takes -1, while fs_rpm is unsigned and ends at 2^64 - 1. Fan4, fan1,
    // Zone9, SSD13 and soc are not keys, so their wrong kinds are ignored.
    expectDecodeOutcomes<LogTherm>({
        {"{}", true},
        {R"({"Fan1": null})", true},
        {R"({"Fan1": {"fs_tmp": -1}, "thermal": {"SoC": -1}})", true},
        {R"({"Fan1": {"fs_rpm": 18446744073709551615}})", true},
        {R"({"Fan4": {"fs_rpm": "x"}, "fan1": 3, "thermal": {"Zone9": "x", "SSD13": "x", "soc": "x"}})", true},
        {R"({"Fan1": {"fs_rpm": -1}})", false},
        {R"({"Fan2": {"fs_pwm": -5}})", false},
        {R"({"Fan3": {"fs_rpm": 1.5}})", false},
        {R"({"Fan1": {"fs_tmp": 9223372036854775808}})", false},
        {R"({"Fan1": {"fs_rpm": 18446744073709551616}})", false},
        {R"({"Fan1": {"name": 1}})", false},
        {R"({"thermal": {"SSD3": "40"}})", false},
        {R"({"thermal": []})", false},
        {R"({"Fan2": 1})", false},
    });
}

TEST(LogTherm, KeepsOnlyWhatWasSent)
{
    expectReencodes<LogTherm>("{}", "{}");
    auto fan2 = json::decode<LogTherm>(R"({"Fan2": {}})");
    ASSERT_TRUE(fan2);
    // An empty fan object still counts as a present fan.
    EXPECT_TRUE(fan2->Fan2);
    EXPECT_FALSE(fan2->Fan1 || fan2->Fan3 || fan2->thermal);
    EXPECT_EQ(json::encode(*fan2), R"({"Fan2":{}})");

    auto unnamed = json::decode<LogTherm>(R"({"Fan1": {"fs_rpm": 1200}})");
    EXPECT_FALSE(unnamed->Fan1->name);
    EXPECT_EQ(unnamed->Fan1->fs_rpm, 1200u);
}
