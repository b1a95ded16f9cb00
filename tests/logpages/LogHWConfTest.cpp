/*
 * Checks one small page in both directions: a value of the wrong kind fails the whole decode,
 * while an unknown key is ignored and an absent one leaves its field empty.
 */
#include "logpages/LogHWConf.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::test;

TEST(LogHWConf, DecodingOutcomes)
{
    expectDecodeOutcomes<LogHWConf>({
        {"{}", true},
        {R"({"1pod": 0, "mode": -1})", true},
        {R"({"pod": "x", "sidelight": "x"})", true},  // not its keys
        {R"({"1pod": "0"})", false},
        {R"({"mode": "2"})", false},
        {R"({"battery": 1})", false},
        {R"({"name": 7})", false},
        {R"({"side_light": "on"})", false},
    });
}

TEST(LogHWConf, ItsOwnKeys)
{
    auto never = json::decode<LogHWConf>(R"({"1pod": 0, "mode": 2})");
    EXPECT_EQ(never->pod, 0);   // present: never set
    EXPECT_EQ(never->mode, 2);  // managed with passkeys
    // The JSON keys are 1pod and side_light, so the member names used here count as unknown keys.
    auto absent = json::decode<LogHWConf>(R"({"pod": 5, "sidelight": true})");
    EXPECT_FALSE(absent->pod);
    EXPECT_FALSE(absent->sidelight);

    LogHWConf set;
    set.pod = 1709294512;
    set.sidelight = true;
    EXPECT_EQ(json::encode(set), R"({"1pod":1709294512,"side_light":true})");
    expectReencodes<LogHWConf>("{}", "{}");
}
