/*
 * Checks the tracker page and its battery record: how a charge maps to a battery state, which JSON
 * decodes, and what is written back. Each part of the page is optional, so the tests keep an
 * absent part apart from one that is present but empty.
 */
#include "logpages/LogBLEInfo.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::test;

TEST(BatteryState, FromCharge)
{
    // The values sit on both sides of each limit: 100 is full, 41 to 99 medium, 11 to 40 low.
    // Everything else tried is critically low, including 101 and -1, which lie outside the
    // percentage range.
    const std::pair<int64_t, BatteryState> cases[] = {
        {100, BatteryState::full},         {99, BatteryState::medium},       {41, BatteryState::medium},
        {40, BatteryState::low},           {11, BatteryState::low},          {10, BatteryState::criticallyLow},
        {0, BatteryState::criticallyLow},  {101, BatteryState::criticallyLow}, {-1, BatteryState::criticallyLow},
    };
    for (auto [charge, state] : cases)
        EXPECT_EQ(batteryStateFromCharge(charge), state) << charge;
}

TEST(LogBLEInfo, DecodingOutcomes)
{
    // States outside the known numbers, such as 4 and -1, fail the whole page and are not read as
    // absent. The key stat has two types: a number on the page, text inside the battery.
    expectDecodeOutcomes<LogBLEInfo>({
        {"{}", true},
        {R"({"battery": {}})", true},
        {R"({"battery": {"state": 3}})", true},
        {R"({"battery": {"state": null}, "pair": null})", true},
        {R"({"battery": {"state": 4}})", false},
        {R"({"battery": {"state": -1}})", false},
        {R"({"battery": {"state": "1"}})", false},
        {R"({"battery": {"stat": 1}})", false},   // text in the battery record
        {R"({"stat": "1"})", false},              // a number on the page
        {R"({"pair": "true"})", false},
        {R"({"pair": 1})", false},
        {R"({"sn": 42})", false},
        {R"({"battery": []})", false},
    });
}

TEST(LogBLEInfo, AbsentAndPresentParts)
{
    auto empty = json::decode<LogBLEInfo>("{}");
    EXPECT_FALSE(empty->pair || empty->sn || empty->battery);
    EXPECT_EQ(json::encode(*empty), "{}");

    // An empty battery object is kept and written back as {}, so a battery without readings
    // differs from no battery.
    auto bare = json::decode<LogBLEInfo>(R"({"battery": {}})");
    ASSERT_TRUE(bare->battery);
    EXPECT_EQ(json::encode(*bare), R"({"battery":{}})");

    auto charging = json::decode<LogBLEInfo>(R"({"battery": {"charging": true}})");
    EXPECT_EQ(charging->battery->charging, true);
    EXPECT_FALSE(charging->battery->charge);

    expectReencodes<LogBLEInfo>(R"({"battery": {"state": 3}})", R"({"battery":{"state":3}})");
    EXPECT_EQ(json::decode<LogBLEInfo>(R"({"battery": {"state": 3}})")->battery->state, BatteryState::criticallyLow);
}
