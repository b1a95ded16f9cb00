/*
 * Checks the pool counters page, whose unsigned 64-bit counters are read through accessors. Two
 * readings are equal only when the same counters are present with the same values.
 */
#include "logpages/LogPoolStats.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::test;

namespace {

// Records a failed decode and falls back to an empty reading instead of dereferencing a missing
// result.
LogPoolStats reading(const char* text)
{
    auto r = json::decode<LogPoolStats>(text);
    EXPECT_TRUE(r) << text;
    return r ? *r : LogPoolStats{};
}

}  // namespace

TEST(LogPoolStats, DecodingOutcomes)
{
    // The upper limit is 2^64 - 1: ios_hg8 takes it, while ios_done, one higher, fails.
    expectDecodeOutcomes<LogPoolStats>({
        {"{}", true},
        {R"({"pool": {}})", true},
        {R"({"pool": {"ios_hg8": 18446744073709551615}})", true},
        {R"({"pool": {"reads": "x", "readBytes": -1}})", true},  // field names are not keys
        {R"({"pool": {"ios_reads": -1}})", false},
        {R"({"pool": {"ios_reads": 1.5}})", false},
        {R"({"pool": {"ios_done": 18446744073709551616}})", false},
        {R"({"pool": {"ios_errors": "0"}})", false},
        {R"({"pool": 0})", false},
    });
    EXPECT_EQ(reading(R"({"pool": {"ios_hg8": 18446744073709551615}})").pool()->hg8(), UINT64_MAX);
    EXPECT_FALSE(reading(R"({"pool": {"reads": 3}})").pool()->reads());
}

TEST(LogPoolStats, ReadingsDifferWhenAnyCounterDoes)
{
    EXPECT_EQ(reading("{}"), reading("{}"));
    EXPECT_NE(reading(R"({"pool": {}})"), reading("{}"));
    EXPECT_EQ(reading(R"({"pool": {"ios_reads": 4, "ios_hg8": 1}})"), reading(R"({"pool": {"ios_hg8": 1, "ios_reads": 4}})"));
    EXPECT_NE(reading(R"({"pool": {"ios_reads": 4, "ios_hg8": 1}})"), reading(R"({"pool": {"ios_reads": 4, "ios_hg8": 2}})"));
    // A counter sent as 0 is present and so differs from one that was not sent.
    EXPECT_NE(reading(R"({"pool": {"ios_misalign": 0}})"), reading(R"({"pool": {}})"));

    expectReencodes<LogPoolStats>("{}", "{}");
    // Null reads as absent, so ios_start is gone after encoding.
    expectReencodes<LogPoolStats>(R"({"pool": {"ios_rbytes": 7, "ios_start": null}})", R"({"pool":{"ios_rbytes":7}})");
}
